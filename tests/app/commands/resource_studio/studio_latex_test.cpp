// Resources compiled with real LuaLaTeX: basket items in every generated layout and in a fixed model
// from a recipe, raw LaTeX, and a recipe derived from an uploaded document through the chat stand-in.
#include "tests/app/commands/resource_studio/harness.hpp"

#include "core/latex/model_builder.hpp"
#include "core/latex/model_catalogue.hpp"
#include "core/util/process.hpp"

namespace test = vz::test;
namespace util = vz::util;
using namespace vz::resource_studio::testing;

namespace {

// The text of a PDF as pdftotext reads it.
std::string pdf_text(const std::string& pdf) {
  // The "-" argument makes pdftotext write to standard output, which capture_output collects.
  // EXPECT is used because ASSERT cannot return from a function that yields a value. If the tool
  // did not start, the result is an empty string, so the callers' searches for expected words fail
  // too.
  auto r = util::run_process({.program = "pdftotext", .args = {pdf, "-"}, .capture_output = true});
  EXPECT_TRUE(r && r->success()) << pdf;
  return r ? r->stdout_text : std::string();
}

// Runs the studio commands through the base fixture and judges a compile by the words that can be
// read back from the PDF, not by its success flag alone.
class StudioLatex : public Studio {
 protected:
  json basket(int count) {
    return ok("draw_questions_from_basket",
              {{"basketPaths", {fixture("aire.sty").native(), fixture("perimetre.sty").native()}}, {"count", count}});
  }
  // The ASSERT leaves this helper only, not the test that called it. Each word is searched as an
  // exact run of bytes in the extracted text, so a phrase that the layout breaks over two lines
  // would not be found; keep the expected phrases short.
  void expect_compiled(const json& r, const std::vector<std::string>& words) {
    ASSERT_TRUE(r["success"]) << r.dump(2).substr(0, 4000);
    const std::string text = pdf_text(r["pdfPath"]);
    for (const auto& w : words) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text.substr(0, 2000);
  }
};

}  // namespace

TEST_F(StudioLatex, BasketItemsCompileInEveryGeneratedLayout) {
  // Drawn once, before the loop, so the layouts all receive the same four items and a failure
  // points at the layout rather than at the draw.
  const json items = basket(4);
  for (vz::latex::ModelKind k : vz::latex::generated_model_kinds()) {
    const std::string kind(vz::latex::model_kind_name(k));
    json r = ok("compile_generated_model_with_items",
                {{"modelKind", kind},
                 {"baseTemplatePath", (resources / "templates" / "modele_ZR.tex").native()},
                 {"items", items},
                 {"resourceName", "Panier " + kind},
                 {"outputDir", (dir / "out").native()},
                 {"lualatexPath", ""},
                 {"openAfter", false},
                 {"timerSeconds", 5}});
    // Names the layout in the failures that expect_compiled reports, since its own messages do not
    // say which kind was compiled.
    SCOPED_TRACE(kind);
    expect_compiled(r, {"Aire du carre", "Perimetre du rectangle"});
  }
}

// Three items on each layout's shipped model of 5 print three boxes, three answers and three
// solutions, as the generator and the batch print a short basket; an item without details has none.
TEST_F(StudioLatex, ThreeItemsOnAShippedModelOfFivePrintThreeBoxes) {
  json items = json::array();
  for (int k = 1; k <= 3; ++k) {
    json it = item(k, "Enonce " + std::to_string(k) + " du jour.");
    // Item 2 has empty details on purpose: the checks below expect two detailed solutions for
    // three items, and none that names question 2.
    it["details"] = k == 2 ? "" : "Detail " + std::to_string(k) + " ici.";
    items.push_back(it);
  }
  // Counts matches by restarting one byte after the last one, so overlapping matches count: "aa"
  // is found twice in "aaa".
  auto occurrences = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const auto& row : vz::latex::layout_kinds()) {
    // A layout that is not generated has no value in row.generated, and the next line dereferences
    // it.
    if (!row.generated) continue;
    const std::string file = vz::latex::shipped_model_file_name(*row.generated, 5);
    SCOPED_TRACE(file);
    json r = ok("compile_model_with_items", {{"templatePath", (resources / "templates" / file).native()}, {"items", items},
                                            {"resourceName", std::string("Atelier ") + std::string(row.id)},
                                            {"outputDir", (dir / "out").native()}, {"lualatexPath", ""},
                                            {"openAfter", false}, {"timerSeconds", 5}});
    ASSERT_TRUE(r["success"]) << r.dump(2).substr(0, 4000);
    const std::string text = pdf_text(r["pdfPath"]);
    for (int k = 1; k <= 3; ++k) EXPECT_NE(text.find("Enonce " + std::to_string(k) + " du jour"), std::string::npos) << k;
    // The model has five places and only three items, so the labels of places 4 and 5 must be gone
    // from the PDF, not merely left blank.
    for (int k = 4; k <= 5; ++k) EXPECT_EQ(text.find("Question " + std::to_string(k)), std::string::npos) << text;
    // Flashcards are left out of the two solution checks; the checks on statements and unused
    // places still apply to them.
    if (*row.generated != vz::latex::ModelKind::Flashcards) {
      // Two headings, for items 1 and 3. Counting them also catches a heading printed for an
      // unused place, which a plain search would miss.
      EXPECT_EQ(occurrences(text, "Solution détaillée"), 2u) << text;
      EXPECT_EQ(text.find("de la question 2 :"), std::string::npos) << text;
    }
  }
}

TEST_F(StudioLatex, BasketItemsCompileInAFixedModelFromARecipe) {
  // The title and the instruction hold &, _ and %, which are special in LaTeX: a raw % would turn
  // the rest of its line into a comment. Finding the same characters in the PDF shows that they
  // were escaped on the way.
  const json front = {{"titre", "Aire & perimetre_1"}, {"sousTitre", ""}, {"consigne", "Calculer 100% des cas"},
                      {"date", "lundi"}};
  const json recipe = json::parse(test::read_file(fixture("cartes.json")));
  // The count fixes the number of places in the written model, and basket(4) below matches it;
  // "Carte 4 (" in the PDF shows that the last place is printed.
  const std::string fixed = ok("build_fixed_tex", {{"recipe", recipe}, {"count", 4}, {"frontMatter", front}});
  test::write_file(dir / "cartes_fixe.tex", fixed);
  json r = ok("compile_model_with_items", {{"templatePath", (dir / "cartes_fixe.tex").native()}, {"items", basket(4)},
                                          {"resourceName", "Cartes"}, {"outputDir", (dir / "out").native()},
                                          {"lualatexPath", "lualatex"}, {"openAfter", false}});
  expect_compiled(r, {"Aire & perimetre_1", "Calculer 100% des cas", "Carte 4 (", "Aire du carre", "Perimetre"});
}

TEST_F(StudioLatex, RawResourceCompilesAndABrokenOneReportsItsLog) {
  json r = ok("compile_resource",
              {{"texContent", "\\documentclass{article}\\begin{document}Ressource brute \\LaTeX.\\end{document}"},
               {"outputDir", (dir / "neuf" / "dossier").native()}, {"fileStem", "Fiche Brute"},
               {"lualatexPath", ""}, {"openAfter", false}});
  expect_compiled(r, {"Ressource brute"});
  // The stem "Fiche Brute" becomes fiche-brute in the file name. Neither neuf nor dossier was made
  // by the test, so the command creates nested output folders.
  EXPECT_TRUE(fs::exists(dir / "neuf" / "dossier" / "fiche-brute.pdf"));

  // An undefined command makes LaTeX fail, yet the answer is still a result to read: success is
  // false and the cause is in the log and the error lists.
  json bad = ok("compile_resource", {{"texContent", "\\documentclass{article}\\begin{document}\\commandeinconnue\\end{document}"},
                                     {"outputDir", (dir / "b").native()}, {"fileStem", "casse"},
                                     {"lualatexPath", ""}, {"openAfter", false}});
  EXPECT_FALSE(bad["success"]);
  // Has to stop the test here, because get<std::string>() on a value that is not a string throws.
  ASSERT_TRUE(bad["log"].is_string());
  EXPECT_NE(bad["log"].get<std::string>().find("commandeinconnue"), std::string::npos);
  EXPECT_FALSE(bad["parsedErrors"].empty());
  EXPECT_FALSE(bad["errors"].empty());
}

TEST_F(StudioLatex, RecipeDerivedFromAnUploadedDocumentCompiles) {
  const std::string source =
      "\\documentclass{article}\n\\begin{document}\n\\section*{Fiche}\n\\fbox{1. Calculer $2+2$ : $4$}\n\\par\n"
      "\\fbox{2. Calculer $3+3$ : $6$}\n\\end{document}\n";
  test::write_file(dir / "fiche.tex", source);
  json doc = ok("read_uploaded_document", {{"filePath", (dir / "fiche.tex").native()}});
  EXPECT_EQ(doc["fidelity"], "high");

  // The reply the model would give: a header and footer around one container, whose @@...@@ marks
  // are replaced for each item, and %titre% in the header for the front matter.
  json answer = {{"header", "\\documentclass{article}\n\\begin{document}\n%metadata\n\\section*{%titre%}\n"},
                 {"container", "\\fbox{@@NUM@@. @@ENONCE@@ : @@REPONSE@@}"},
                 {"footer", "\n\\end{document}\n"},
                 {"manifest", {{"name", "Fiche encadree"}, {"separator", "\n\\par\n"}, {"suggestedCount", 2}}}};
  test::StubServer server;
  test::ScopedEnv base("VIZARAVU_OPENAI_BASE_URL", server.url() + "/v1");
  // The reply is queued before the command runs, and wrapped in a Markdown code fence, so the
  // command has to unwrap it before parsing the JSON.
  server.reply(test::StubReply::json(200, chat_reply("```json\n" + answer.dump() + "\n```")));
  json recipe = ok("abstract_document_to_recipe",
                   {{"document", doc},
                    {"options", {{"containerFields", {"enonce", "reponse"}}, {"frontMatterFields", {"titre"}}, {"layoutHint", "liste"}}},
                    {"provider", "openai"},
                    {"apiKey", "cle"}});
  // The queued manifest has no layoutType, so "liste" can only come from the layoutHint option.
  EXPECT_EQ(recipe["manifest"]["layoutType"], "liste");
  json body = json::parse(server.requests().at(0).body);
  // The uploaded source must reach the provider whole in the second message, line breaks included.
  EXPECT_NE(body["messages"][1]["content"].get<std::string>().find(source), std::string::npos);

  // Three places are asked for although the manifest suggests two, so the suggestion is no limit.
  // The front matter is given here as a list of four texts, where the recipe test above passes an
  // object with named fields.
  const std::string fixed = ok("build_fixed_tex", {{"recipe", recipe}, {"count", 3},
                                                   {"frontMatter", {"Fiche derivee", "", "", ""}}});
  const std::string filled = ok("populate_fixed_tex", {{"fixedTex", fixed}, {"items", basket(3)}});
  json r = ok("compile_resource", {{"texContent", filled}, {"outputDir", (dir / "out").native()},
                                   {"fileStem", "derivee"}, {"lualatexPath", ""}, {"openAfter", false}});
  // "3." comes from @@NUM@@ in the third container, which shows that the numbering goes past the
  // suggested count.
  expect_compiled(r, {"Fiche derivee", "3.", "Aire du carre"});
}
