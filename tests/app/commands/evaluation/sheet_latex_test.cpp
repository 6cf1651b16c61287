// Answer sheets compiled by the real LuaLaTeX, read back with pdftotext.
#include <gtest/gtest.h>

#include "core/models/evaluation_store.hpp"
#include "core/models/series_pdf.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/process.hpp"
#include "tests/app/commands/evaluation/harness.hpp"

namespace fs = std::filesystem;
using namespace vz;
using Json = nlohmann::json;
using vz::evaluation::testing::Commands;

namespace {

// The "-" argument makes pdftotext print to standard output, where the text is captured. If the
// tool cannot be started, the test is marked as failed and an empty text comes back, so the caller
// can go on without reading a missing result.
std::string pdf_text(const fs::path& pdf) {
  auto r = util::run_process({.program = "pdftotext", .args = {pdf.native(), "-"}, .capture_output = true});
  EXPECT_TRUE(r && r->success()) << pdf;
  return r ? r->stdout_text : std::string();
}

// The statements cover inline maths, a leading LaTeX comment and decimal commas. The comment in
// the second one must keep its line break: joined to the next line, it would swallow the question.
const std::vector<std::string> kStatements{"Premiere question: calculer $\\frac{1}{2}+\\frac{1}{4}$.",
                                           "%Exercice de cours\nDeuxieme question: tracer un triangle.",
                                           "Troisieme question: ranger 3,5 et 3,45."};

// Runs the commands on one stored evaluation of three questions. Googletest builds a new object
// for each test, so each starts from an empty temporary folder, and SetUp writes the evaluation
// before the body runs. The tests then call the commands by name and look at the files left under
// the level folder.
class AnswerSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    models::EvaluationDto ev;
    // The file is found by "eval_sheet"; the sheet is named after the stored identifier.
    ev.id = "eval 6eme A";
    ev.classe = "6emeA";
    ev.level = "6eme";
    ev.dateCreated = "15_09_2025";
    ev.dateMin = "01_09_2025";
    ev.dateMax = "14_09_2025";
    ev.questionCount = kStatements.size();
    for (std::size_t i = 0; i < kStatements.size(); ++i) {
      models::EvalQuestionDto q;
      q.index = i;
      q.date = "08_09_2025";
      q.theme = "Theme " + std::to_string(i);
      q.enonce = kStatements[i];
      // A percent sign starts a LaTeX comment, so the command right after it would vanish if the
      // answer were copied to the sheet on one line.
      q.reponse = "Reponse numero " + std::to_string(i + 1) + " %\\textbf{ok}";
      ev.questions.push_back(q);
    }
    ev.status = "draft";
    // A fatal failure here keeps the test body from running, so no test compiles an evaluation
    // that was not stored.
    ASSERT_TRUE(models::write_evaluation(models::evaluation_file_path(dir.path(), "6eme", "eval_sheet"), ev));
  }
  // The arguments shared by the calls on this evaluation; extra adds options such as a template,
  // or replaces a value.
  Json args(Json extra = Json::object()) {
    Json a = {{"generatedBase", dir.path().string()}, {"evalId", "eval_sheet"}, {"classe", "6emeA"}};
    a.update(extra);
    return a;
  }
  // The stem is the stored identifier without its spaces: "eval 6eme A" gives eval6emeA. The PDF
  // has a folder of its own, while the .tex and .log files share the other one.
  fs::path sheet(const std::string& ext) const {
    return dir / ("6eme/evaluations/" + std::string(ext == "pdf" ? "pdf" : "tex") + "/eval6emeA." + ext);
  }

  test::TempDir dir;
  Commands call{test::source_dir() / "resources"};
};

// The last answer is among the words looked for, which shows that the document was typeset as far
// as the answers and not just the questions.
void expect_questions(const std::string& text) {
  for (const char* words : {"Premiere question", "Deuxieme question", "Troisieme question", "Reponse numero 3"})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
}

}  // namespace

TEST_F(AnswerSheet, BuiltInSheetCompiles) {
  auto r = call("compile_evaluation_pdf", args());
  // Two outcomes are checked in turn: ok says that the command itself ran, success that LuaLaTeX
  // produced a PDF. A failed compilation still comes back with ok true.
  ASSERT_TRUE(r.ok) << r.text();
  ASSERT_EQ(r.value["success"], true) << r.value.dump(2);
  EXPECT_EQ(fs::path(r.value["pdfPath"].get<std::string>()), fs::canonical(sheet("pdf")));
  EXPECT_EQ(fs::path(r.value["texPath"].get<std::string>()).filename(), "eval6emeA.tex");
  // The PDF must not stay beside the .tex file; the pdf folder holds the only copy.
  EXPECT_FALSE(fs::exists(sheet("tex").replace_extension(".pdf")));
  const std::string text = pdf_text(sheet("pdf"));
  expect_questions(text);
  // The sheet pupils get reads its French with accents.
  for (const char* words : {"Évaluation - 6emeA", "Prénom", "Réponses"}) EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
  EXPECT_NE(text.find("3 questions"), std::string::npos) << text;
  // SetUp gives no time per question, so the duration comes from the default value multiplied by
  // the 3 questions and rounded to whole minutes.
  EXPECT_NE(text.find("5 min"), std::string::npos) << text;
  // The item marker is defined: no error in the log.
  const std::string log = util::read_regular_file(sheet("log")).value_or("");
  EXPECT_EQ(log.find("Undefined control sequence"), std::string::npos);
}

TEST_F(AnswerSheet, BlankLinesInsideAStatementOrAnAnswerCompile) {
  // Rewrites the evaluation stored by SetUp under the same file name, so the usual arguments still
  // find it.
  const fs::path file = models::evaluation_file_path(dir.path(), "6eme", "eval_sheet");
  auto ev = models::read_evaluation(file);
  ASSERT_TRUE(ev.has_value());
  // A template without variables gives a white-space-only line; a teacher's paragraph a blank one.
  ev->questions[1].enonce = "%version 1 - Court\n\t\n\tDeuxieme question: tracer.\n\n  \nEnsuite mesurer.";
  ev->questions[2].reponse = "Reponse A\n\n\t\nReponse B";
  ASSERT_TRUE(models::write_evaluation(file, *ev));
  auto r = call("compile_evaluation_pdf", args());
  ASSERT_TRUE(r.ok) << r.text();
  ASSERT_EQ(r.value["success"], true) << r.value.dump(2);
  // Success alone would not be enough, because a PDF completed in spite of errors also counts as
  // one. The error list has to be empty too.
  EXPECT_EQ(r.value["latexErrors"], Json::array()) << r.value.dump(2);
  const std::string text = pdf_text(sheet("pdf"));
  // The words stand on both sides of the blank lines, so text lost after a break would be noticed.
  for (const char* words : {"tracer.", "Ensuite mesurer.", "Reponse A", "Reponse B"})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
}

TEST_F(AnswerSheet, UserModelShowsTheSchool) {
  // The model defines \tcbitempoint itself because the inserted questions use it with the value 2.
  // Its definition prints "(2 pts)", which makes the marker visible in the PDF text.
  test::write_file(dir / "modele.tex",
                   "\\documentclass{article}\n\\usepackage{amsmath}\n\\newcommand{\\tcbitempoint}[1]{(#1 pts)}\n\\begin{document}\n"
                   "%etablissement% -- %classe% -- %niveau% -- %typeEtab : Collège%\n"
                   "\\begin{enumerate}\n%questions\n\\end{enumerate}\n"
                   "\\begin{itemize}\n%themes\n\\end{itemize}\n"
                   "\\begin{enumerate}\n%answers\n\\end{enumerate}\n\\end{document}\n");
  // Gives every optional argument at once, and openAfter as null to show that a null option is
  // accepted.
  auto r = call("compile_evaluation_pdf",
                args({{"templatePath", (dir / "modele.tex").string()}, {"schoolName", "College Jean Moulin"},
                      {"lualatexPath", "lualatex"}, {"openAfter", nullptr}}));
  ASSERT_TRUE(r.ok) << r.text();
  ASSERT_EQ(r.value["success"], true) << r.value.dump(2);
  const std::string text = pdf_text(sheet("pdf"));
  expect_questions(text);
  for (const char* words : {"College Jean Moulin", "6emeA", "Theme 2", "(2 pts)"})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
}

// TeX goes on after an undefined macro and completes the PDF: a success with the PDF, the error lines
// first.
TEST_F(AnswerSheet, ErrorsOfACompletedPdfComeFirst) {
  test::write_file(dir / "macro.tex",
                   "\\documentclass{article}\n\\begin{document}\nCalculer \\macroinconnuezr 4 2\n"
                   "\\begin{enumerate}\n%questions\n\\end{enumerate}\n\\end{document}\n");
  auto r = call("compile_evaluation_pdf", args({{"templatePath", (dir / "macro.tex").string()}}));
  ASSERT_TRUE(r.ok) << r.text();
  ASSERT_EQ(r.value["success"], true) << r.value.dump(2);
  ASSERT_GE(r.value["errors"].size(), 2u) << r.value.dump(2);
  // TeX's own message does not name the macro on that line, so the command's name is added in
  // brackets.
  EXPECT_EQ(r.value["errors"][0], "! Undefined control sequence. (commande \\macroinconnuezr)");
  // The next entry is TeX's "l." line, which tells where in the source the error occurred. It has
  // to stay right behind its message to be of use.
  EXPECT_TRUE(r.value["errors"][1].get<std::string>().starts_with("l.")) << r.value.dump(2);
  const std::string text = pdf_text(sheet("pdf"));
  // TeX skips the unknown macro and prints the rest of the line, which leaves "Calculer 4 2".
  EXPECT_NE(text.find("Calculer 4 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Troisieme question"), std::string::npos) << text;
}

TEST_F(AnswerSheet, FailuresAreReportedAndKeepTheEarlierPdf) {
  // A recognisable text stands in for an earlier sheet, so that replacing, emptying or removing it
  // during a failed compilation shows up in the comparison below.
  test::write_file(sheet("pdf"), "%PDF earlier");
  const std::vector<std::string> broken{
      // Stops on an error: the log comes back with its diagnostics.
      "\\documentclass{article}\n\\begin{document}\n\\undefinedmacro\n%questions\n",
      // Runs to the end without a page: no PDF is a failure.
      "\\documentclass{article}\n\\begin{document}\n\\end{document}\n",
  };
  for (const auto& model : broken) {
    test::write_file(dir / "broken.tex", model);
    auto r = call("compile_evaluation_pdf", args({{"templatePath", (dir / "broken.tex").string()}}));
    ASSERT_TRUE(r.ok) << r.text();
    EXPECT_EQ(r.value["success"], false) << r.value.dump(2);
    // The path may be left out or be null; either way no PDF is announced.
    EXPECT_FALSE(r.value.contains("pdfPath") && !r.value["pdfPath"].is_null()) << r.value.dump(2);
    // The failure's text, line by line, as every compile reports it.
    ASSERT_FALSE(r.value["errors"].empty()) << r.value.dump(2);
    // Checked after each model, since both failures happen in the same folder and either could
    // damage the earlier sheet.
    EXPECT_EQ(util::read_regular_file(sheet("pdf")).value(), "%PDF earlier");
  }

  auto missing = call("compile_evaluation_pdf", args({{"lualatexPath", "/nonexistent/lualatex"}}));
  // An engine that cannot be found is reported like a failed compilation, inside the result. A
  // model that cannot be found, just below, makes the command itself fail with a message.
  ASSERT_TRUE(missing.ok) << missing.text();
  EXPECT_EQ(missing.value["success"], false);
  EXPECT_TRUE(missing.value["errors"][0].get<std::string>().starts_with("LuaLaTeX non trouvé : ")) << missing.text();

  auto no_model = call("compile_evaluation_pdf", args({{"templatePath", (dir / "absent.tex").string()}}));
  EXPECT_FALSE(no_model.ok);
  EXPECT_EQ(no_model.value, "Modèle d'évaluation non trouvé: " + (dir / "absent.tex").string());
}

// "Sujet de l'évaluation" tells a sheet that still shows the test from one compiled before a
// question was replaced or moved; a sheet compiled before such records were kept stays current.
TEST_F(AnswerSheet, AReplacedOrMovedQuestionMakesTheSheetOutdated) {
  // Asks for the state anew each time it is called, so each check sees the files as they are at
  // that moment.
  auto state = [&] {
    auto s = call("get_evaluation_pdf_state", {{"generatedBase", dir.path().string()}, {"evalId", "eval_sheet"},
                                              {"classe", "6emeA"}, {"level", "6eme"}});
    EXPECT_TRUE(s.ok) << s.text();
    return s.value;
  };
  // With nothing compiled there is no path, and a sheet that does not exist is not outdated
  // either.
  EXPECT_TRUE(state()["path"].is_null());
  EXPECT_EQ(state()["outdated"], false);
  auto compiled = call("compile_evaluation_pdf", args());
  ASSERT_TRUE(compiled.ok) << compiled.text();
  ASSERT_EQ(compiled.value["success"], true) << compiled.value.dump(2);
  EXPECT_EQ(fs::path(state()["path"].get<std::string>()), fs::canonical(sheet("pdf")));
  EXPECT_EQ(state()["outdated"], false);

  Json question = {{"index", 1}, {"date", "08_09_2025"}, {"theme", "Autre"}, {"enonce", "Nouvelle question: 938 fois 2."},
                   {"reponse", "1876"}};
  auto replaced = call("replace_evaluation_question", args({{"questionIndex", 1}, {"newQuestion", question}}));
  ASSERT_TRUE(replaced.ok) << replaced.text();
  // Replacing the question does not compile the sheet again: the old PDF stays and is only
  // reported as behind the evaluation.
  EXPECT_EQ(state()["outdated"], true);
  // What the PDF shows is still the old question.
  EXPECT_EQ(pdf_text(sheet("pdf")).find("Nouvelle question"), std::string::npos);

  compiled = call("compile_evaluation_pdf", args());
  ASSERT_TRUE(compiled.ok) << compiled.text();
  // Compiling again renews what the sheet is compared with, so the same evaluation now counts as
  // current.
  EXPECT_EQ(state()["outdated"], false);
  EXPECT_NE(pdf_text(sheet("pdf")).find("Nouvelle question"), std::string::npos);

  // The three questions stay the same and only their order changes, which is enough to make the
  // sheet outdated.
  auto moved = call("reorder_evaluation_questions", args({{"fromIndex", 0}, {"toIndex", 2}}));
  ASSERT_TRUE(moved.ok) << moved.text();
  EXPECT_EQ(state()["outdated"], true);
  // Without its record (an older folder), the sheet is taken as current.
  fs::remove(models::pdf_series_record(sheet("pdf")));
  // The questions are still in their new order, so the change from true to false comes from the
  // missing record alone.
  EXPECT_EQ(state()["outdated"], false);
}
