// One set of macros for every document: a statement that uses \num, \cperso, \fpeval and a fraction
// answer compiles without a LaTeX error, with a decimal comma, through every compile entry point;
// and a statement with an unknown macro is reported as an error, naming the macro, by each of them.
#include <cstdlib>
#include <functional>

#include "core/latex/model_catalogue.hpp"
#include "tests/app/commands/compile_outputs/harness.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The test searches the PDF text for the computed results: 2.81*2 gives 5.62, expected in print as
// 5,62, and 3*4 gives 12. The text 5,62 stands nowhere in the source, so finding it means that
// \cperso was evaluated.
constexpr std::string_view kStatement = "Calculer $\\num{2.81}\\times 2$ : \\cperso{2.81*2} ; \\fpeval{3*4}.";
constexpr std::string_view kAnswer = "$\\fracrep{3}{4}$";

// The text is written beside the PDF, under the same name with .txt, and read back from there.
// pdftotext must be on the PATH; the single quotes keep a path with spaces as one shell argument.
std::string pdf_text(const fs::path& pdf) {
  const fs::path out = fs::path(pdf).replace_extension(".txt");
  const std::string cmd = "pdftotext '" + pdf.string() + "' '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return vz::test::read_file(out);
}

// The first PDF under a folder.
std::optional<fs::path> first_pdf(const fs::path& folder) {
  std::error_code ec;
  // With the error_code overload a missing folder gives the end iterator, so the loop is skipped
  // and the result is empty instead of an exception. Directory order is unspecified: with several
  // PDFs, which one comes first is not fixed.
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().extension() == ".pdf") return it->path();
  return std::nullopt;
}

class StatementMacros : public vz::test::CompileEntryPoints {
 protected:
  json question(const std::string& statement) const {
    return {{"theme", "Decimaux"}, {"enonce", statement}, {"reponse", std::string(kAnswer)}, {"details", "Detail."}, {"prompt", ""}};
  }
  json item(const std::string& statement) const {
    return {{"num", 1}, {"theme", "Decimaux"}, {"enonce", statement}, {"reponse", std::string(kAnswer)},
            {"details", "Detail."}, {"sourceTemplate", ""}};
  }
  // Without a model, templatePath is left out of the arguments, which is how the built-in series
  // document is reached.
  vz::dispatch::Answer series(const std::string& statement, std::optional<std::string> model) {
    json questions = json::array();
    // Three questions, the same count that the layout rows pass to shipped_model_file_name; the
    // two must change together.
    for (int i = 0; i < 3; ++i) questions.push_back(question(statement));
    json args = {{"questionSet", {{"classe", "5A"}, {"date", "15_03_2025"}, {"questions", questions}}},
                 {"generatedBase", generated().native()}, {"lualatexPath", ""}, {"openAfter", false}};
    if (model) args["templatePath"] = shipped_model(*model).native();
    return invoke("compile_question_set", args);
  }
  vz::dispatch::Answer workshop(const std::string& statement, const std::string& kind) {
    // The kind goes into modelKind and into resourceName, so a questionnaire and a revelation get
    // different resource names.
    return invoke("compile_generated_model_with_items",
                  {{"modelKind", kind}, {"baseTemplatePath", shipped_model("modele_ZR.tex").native()},
                   {"items", {item(statement), item(statement)}}, {"resourceName", "Atelier_" + kind},
                   {"outputDir", (generated() / "studio").native()}, {"lualatexPath", ""}, {"openAfter", false},
                   {"timerSeconds", 5}});
  }
  vz::dispatch::Answer preview(const fs::path& tpl) {
    return invoke("compile_template_preview", {{"path", tpl.native()}, {"outputDir", (generated() / "previews").native()}});
  }
};

// A compile result: success, no LaTeX error, and its PDF.
std::optional<fs::path> clean_pdf(const vz::dispatch::Answer& a) {
  // A fatal ASSERT cannot be used in a function that returns a value, so failures are recorded
  // with EXPECT and the empty result tells the caller to stop.
  EXPECT_TRUE(a.ok) << a.value.dump();
  if (!a.ok || !a.value.is_object()) return std::nullopt;
  EXPECT_TRUE(a.value.value("success", false)) << a.value.dump(2);
  // A missing latexErrors key and an empty array both pass.
  if (a.value.contains("latexErrors")) EXPECT_EQ(a.value["latexErrors"], json::array()) << a.value["latexErrors"].dump(2);
  // TeX opens its error messages with "!"; entries of errors that begin otherwise are tolerated
  // here.
  for (const auto& e : a.value.value("errors", json::array()))
    EXPECT_FALSE(e.get<std::string>().starts_with("!")) << e;
  if (!a.value["pdfPath"].is_string()) return std::nullopt;
  return fs::path(a.value["pdfPath"].get<std::string>());
}

TEST_F(StatementMacros, EveryDocumentKnowsTheMacrosOfThePreview) {
  using Row = std::pair<std::string, std::function<std::optional<fs::path>()>>;
  const std::string statement(kStatement);
  // Each row holds a closure, so nothing is compiled before the loop at the end calls it. The
  // closures refer to statement and the fixture by reference, so both must outlive the rows.
  std::vector<Row> rows = {
      {"template preview", [&] { return clean_pdf(preview(write_template("Decimaux", "apercu", statement, std::string(kAnswer)))); }},
      {"built-in series document", [&] { return clean_pdf(series(statement, std::nullopt)); }},
      {"period batch", [&] {
         // The template has to be on disk before the batch is started on its path.
         write_template("Decimaux", "periode", statement, std::string(kAnswer));
         auto end = run_period_batch("5eme/Decimaux/periode.sty");
         EXPECT_TRUE(end.has_value());
         if (!end) return std::optional<fs::path>();
         // The defaults are failing values: a missing "failed" reads as -1 and a missing
         // "compiled" as 0, so an answer without the counters cannot pass.
         EXPECT_EQ(end->value("failed", -1), 0) << end->dump(2);
         EXPECT_GE(end->value("compiled", 0), 1) << end->dump(2);
         EXPECT_FALSE(end->contains("compiledWithErrors")) << end->dump(2);
         return first_pdf(generated() / "5eme" / "pdf");
       }},
      {"evaluation sheet", [&] { return clean_pdf(compile_evaluation("decimaux", statement, std::string(kAnswer))); }},
      {"workshop", [&] { return clean_pdf(workshop(statement, "questionnaire")); }},
  };
  // The layouts come from the catalogue, so a kind added there gets its row without a change here.
  // The lambda copies kind because it runs after this loop has ended.
  for (vz::latex::ModelKind kind : vz::latex::generated_model_kinds())
    rows.push_back({"layout " + std::string(vz::latex::model_kind_name(kind)),
                    [&, kind] { return clean_pdf(series(statement, vz::latex::shipped_model_file_name(kind, 3))); }});
  for (const auto& [name, run] : rows) {
    SCOPED_TRACE(name);
    auto pdf = run();
    // A row without a PDF ends the whole test, since pdf is dereferenced next; the trace tells
    // which row it was.
    ASSERT_TRUE(pdf.has_value());
    const std::string text = pdf_text(*pdf);
    EXPECT_NE(text.find("5,62"), std::string::npos) << text;
    // Finding 5,62 is not enough: another place in the document could still print the result with
    // a point.
    EXPECT_EQ(text.find("5.62"), std::string::npos) << text;
    EXPECT_NE(text.find("12"), std::string::npos) << text;
  }
}

TEST_F(StatementMacros, AnUnknownMacroIsReportedByNameNotAsASuccess) {
  const std::string statement = "Calculer $\\fracc{1}{2}$.";
  // The macro is named, with the question it came from where the source map knows it.
  auto named = [](const json& result) {
    // ASSERT leaves only this lambda, not the test that calls it. The key is checked before it is
    // indexed because [] on a const json does not create a missing key.
    ASSERT_TRUE(result.contains("latexErrors")) << result.dump(2);
    ASSERT_FALSE(result["latexErrors"].empty()) << result.dump(2);
    EXPECT_EQ(result["latexErrors"][0]["macro"], "\\fracc") << result.dump(2);
    const std::string first = result["errors"][0];
    EXPECT_TRUE(first.starts_with("! Undefined control sequence.")) << first;
    EXPECT_NE(first.find("commande \\fracc"), std::string::npos) << first;
  };
  {
    SCOPED_TRACE("template preview");
    // The itemize is opened and never closed, which gives a second error beside the unknown macro.
    auto a = preview(write_template("Erreurs", "apercu", statement + " \\begin{itemize}\\item a", "$1$"));
    // Here ok tells that the command ran, not that the document compiled: the LaTeX errors travel
    // in the value of a successful answer.
    ASSERT_TRUE(a.ok) << a.value.dump();
    named(a.value);
    EXPECT_GE(a.value["latexErrors"].size(), 2u) << a.value.dump(2);  // the list left open too
    // a batch of previews counts it as failed
    auto batch = invoke("batch_compile_template_previews",
                        {{"paths", {write_template("Erreurs", "lot", statement, "$1$").native()}},
                         {"outputDir", (generated() / "previews").native()}, {"concurrency", 1}});
    ASSERT_TRUE(batch.ok);
    EXPECT_EQ(batch.value["failed"], 1) << batch.value.dump(2);
    EXPECT_NE(batch.value["results"][0].value("error", "").find("\\fracc"), std::string::npos) << batch.value.dump(2);
  }
  {
    SCOPED_TRACE("workshop");
    auto a = workshop(statement, "revelation");
    ASSERT_TRUE(a.ok) << a.value.dump();
    named(a.value);
  }
  {
    SCOPED_TRACE("period batch");
    write_template("Erreurs", "periode", statement, "$1$");
    auto end = run_period_batch("5eme/Erreurs/periode.sty");
    ASSERT_TRUE(end.has_value());
    ASSERT_TRUE(end->contains("compiledWithErrors")) << end->dump(2);
    const auto& lines = (*end)["compiledWithErrors"][0]["errors"];
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].get<std::string>().find("commande \\fracc"), std::string::npos) << lines.dump(2);
    // The template holds a single question, so the error has to be traced back to question 1.
    EXPECT_NE(lines[0].get<std::string>().find("question 1"), std::string::npos) << lines.dump(2);
    // Planning > Sessions shows the session as compiled with errors.
    auto periods = invoke("get_class_sessions_by_period", {{"generatedBase", generated().native()}, {"classId", "5A"}});
    ASSERT_TRUE(periods.ok) << periods.value.dump();
    const json& session = periods.value["periods"][0]["sessions"][0];
    // LaTeX errors do not change the status, which stays "compiled"; only the latexErrors flag
    // sets such a session apart.
    EXPECT_EQ(session["status"], "compiled") << session.dump();
    EXPECT_EQ(session.value("latexErrors", false), true) << session.dump();
  }
  {
    SCOPED_TRACE("LuaLaTeX path that does not exist");
    // json::array makes this a list of one question; plain braces around a single json value can
    // be taken as a copy of that value.
    json questions = json::array({question("x")});
    auto a = invoke("compile_question_set", {{"questionSet", {{"classe", "5A"}, {"date", "15_03_2025"}, {"questions", questions}}},
                                             {"generatedBase", generated().native()},
                                             {"lualatexPath", (ws / "absent" / "lualatex").native()}, {"openAfter", false}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_FALSE(a.value["success"].get<bool>());
    ASSERT_EQ(a.value["errors"].size(), 1u);
    const std::string text = a.value["errors"][0];
    EXPECT_NE(text.find((ws / "absent" / "lualatex").string()), std::string::npos) << text;
    // The inner find gives the first occurrence and the outer one searches from the next
    // character, so the check fails as soon as the phrase appears twice.
    EXPECT_EQ(text.find("non trouvé", text.find("non trouvé") + 1), std::string::npos) << text;  // said once
  }
}

}  // namespace
