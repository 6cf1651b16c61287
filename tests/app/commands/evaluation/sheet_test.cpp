// The answer sheet's LaTeX text: a user's model filled from an evaluation, and the built-in sheet.
#include <gtest/gtest.h>

#include "app/commands/evaluation/evaluation.hpp"
#include "tests/support/support.hpp"

using namespace vz;
using namespace vz::evaluation;

namespace {

// Sets just the three texts that the sheet shows; the other fields keep their defaults.
EvalQuestionDto q(std::string theme, std::string enonce, std::string reponse) {
  EvalQuestionDto e;
  e.theme = std::move(theme);
  e.enonce = std::move(enonce);
  e.reponse = std::move(reponse);
  return e;
}

// The texts are chosen for the line rules: a leading comment, tabs, a line of spaces, a percent
// sign directly before a command, trailing line breaks, a repeated theme and an empty one. The
// stored count of 10 differs from the 4 questions listed, which shows which of the two the header
// uses.
EvaluationDto sample() {
  EvaluationDto ev;
  ev.id = "eval_15_09_2025_6emeA_101500";
  ev.classe = "6emeA";
  ev.level = "6eme";
  ev.dateCreated = "15_09_2025";
  ev.questionCount = 10;  // the stored count, not the list's length
  ev.timePerQuestion = 1.66f;
  ev.questions = {
      q("Fractions", "%comment line\nBody\n\t\tTabbed\n   \nLast", "a%\\b c%\\d"),
      q("Fractions", "% only comment  ", "\tline1\n\t\tline2\n\n"),
      q("", "Plain %date%", "x"),
      q("Géométrie", "Énoncé accentué", "é%\\x"),
  };
  return ev;
}

// Passes the model through a real file, because the function under test takes a path. A failure is
// recorded and gives an empty text, so the comparison that follows still runs.
std::string fill(const EvaluationDto& ev, const std::string& model, std::optional<std::string> school = {}) {
  test::TempDir dir;
  test::write_file(dir / "model.tex", model);
  auto r = fill_evaluation_model(ev, (dir / "model.tex").string(), school);
  EXPECT_TRUE(r) << r.error();
  return r.value_or("");
}

}  // namespace

TEST(EvaluationSheet, ModelBlocksFollowTheLineRules) {
  const std::string text = fill(sample(), "Q:\n%questions\nA:\n%answers\nT:\n%themes\n");
  // A statement starting with % stays on the \item line; the others begin on the line below.
  // Leading tabs give way to six spaces, and the line of spaces becomes an empty one.
  const std::string questions =
      "      \\item \\tcbitempoint{2} %comment line\n      Body\n      Tabbed\n\n      Last\n"
      "      \\item \\tcbitempoint{2} % only comment\n"
      "      \\item \\tcbitempoint{2}\n      Plain 15/09/2025\n"  // later placeholders reach question texts too
      "      \\item \\tcbitempoint{2}\n      Énoncé accentué\n";
  // The line is broken after each percent sign that stands before a command, so "a%\b c%\d" takes
  // three lines. Left together, TeX would drop \b and \d as comments. The trailing line breaks of
  // the second answer are kept.
  const std::string answers =
      "    \\item a%\n    \\b c%\n    \\d\n"
      "    \\item line1\n    line2\n\n\n"
      "    \\item x\n"
      "    \\item é%\n    \\x\n";
  // "Fractions" occurs twice but is listed once, and the empty theme gives no item. This block
  // ends without a line break, unlike the two others.
  const std::string themes = "    \\item Fractions\n    \\item Géométrie";
  EXPECT_EQ(text, "Q:\n" + questions + "\nA:\n" + answers + "\nT:\n" + themes + "\n");
}

TEST(EvaluationSheet, ModelHeaderValuesAndSchoolTypeMarkers) {
  // The school type follows from the level, not from the name in the marker: with 6eme, even
  // %Lycée% gives Collège. A marker offering two choices leaves its last percent sign behind, as
  // E1 and E4 show, while one with a single choice is replaced whole.
  const std::string model =
      "N=%niveau% C=%classe% D=%date% n=%nbquestions% d=%duree%\n"
      "E1=%typeEtab : Collège,Lycée% end\nE2=%typeEtab : Collège% end\nE3=%typeEtab end\n"
      "E4=%Lycée% : Collège,Lycée% end\nE5=%Lycée% : Collège% end\nE6=%Lycée% end\nE7=%Lyc\\'{e}e% end\n"
      "S=%etablissement%|";
  const std::string c = "Coll\\`ege";
  EXPECT_EQ(fill(sample(), model, "Lycee Jean Moulin"),
            "N=$\\mathbf{6^{\\text{ème}}}$ C=6emeA D=15/09/2025 n=10 d=17\n"
            "E1=" + c + "% end\nE2=" + c + " end\nE3=" + c + " end\n"
            "E4=" + c + "% end\nE5=" + c + " end\nE6=" + c + " end\nE7=" + c + " end\n"
            "S=Lycee Jean Moulin|");
  // Without a school name the placeholder disappears instead of staying in the sheet.
  EXPECT_EQ(fill(sample(), "S=%etablissement%|"), "S=|");

  struct Case {
    std::string level, shown;
  };
  // Levels are matched exactly. "6EME" and "6eme A" are not recognised, so they are printed as
  // they stand and count as Lycée, although 6eme itself gives Collège.
  for (const Case& k : std::vector<Case>{{"6eme", "$\\mathbf{6^{\\text{ème}}}$|Coll\\`ege"},
                                         {"2GT", "$\\mathbf{2^{\\text{nde}}}$|Lyc\\`ee"},
                                         {"TPRO", "$\\mathbf{T^{\\text{Le}}}$ Pro|Lyc\\`ee"},
                                         {"1STMG", "$\\mathbf{1^{\\text{ère}}}$ STMG|Lyc\\`ee"},
                                         {"6EME", "6EME|Lyc\\`ee"},
                                         {"6eme A", "6eme A|Lyc\\`ee"}}) {
    auto ev = sample();
    ev.level = k.level;
    EXPECT_EQ(fill(ev, "%niveau%|%Lycée%"), k.shown) << k.level;
  }
}

TEST(EvaluationSheet, DurationRoundsHalfToEven) {
  struct Case {
    std::uint64_t count;
    float minutes;
    std::string shown;
  };
  // Ties go to the even number: 3 x 0.5 = 1.5 and 5 x 0.5 = 2.5 both give 2, and 3.5 gives 4. Away
  // from a tie the rounding is the usual one: 16.6 gives 17.
  for (const Case& k : std::vector<Case>{{10, 1.66f, "17"}, {3, 0.5f, "2"}, {5, 0.5f, "2"}, {7, 0.5f, "4"}, {0, 1.66f, "0"}}) {
    EvaluationDto ev;
    ev.questionCount = k.count;
    ev.timePerQuestion = k.minutes;
    EXPECT_EQ(evaluation_duration_text(ev), k.shown) << k.count << " x " << k.minutes;
  }
}

TEST(EvaluationSheet, ModelLoadingErrors) {
  test::TempDir dir;
  const auto ev = sample();
  EXPECT_EQ(fill_evaluation_model(ev, "", {}).error(), "Chemin vide");
  // The file does not exist either, yet the traversal message comes back: the path is checked
  // before the file is looked for.
  EXPECT_EQ(fill_evaluation_model(ev, (dir / "a/../b.tex").string(), {}).error(),
            "Chemin invalide : traversée de répertoire interdite");
  const auto missing = (dir / "missing.tex").string();
  EXPECT_EQ(fill_evaluation_model(ev, missing, {}).error(), "Modèle d'évaluation non trouvé: " + missing);
  // The byte e8 is an accented e in Latin-1, but followed by "g" it is not valid UTF-8, so the
  // model cannot be read as text.
  test::write_file(dir / "latin1.tex", "Coll\xe8ge");
  // A folder and a badly encoded file both exist, so they get the reading error and not the "non
  // trouvé" one.
  for (auto p : {dir.path(), dir / "latin1.tex"}) {
    auto r = fill_evaluation_model(ev, p.string(), {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Impossible de lire le modèle d'évaluation ")) << r.error();
  }
  EXPECT_EQ(fill(ev, "no placeholder here"), "no placeholder here");
}

TEST(EvaluationSheet, BuiltInSheet) {
  EvaluationDto ev = sample();
  ev.classe = "6eme A";
  // The first question has a comment line and an answer that needs a break; the second has a plain
  // statement and an answer of several lines.
  ev.questions = {q("T", "%c\nBody", "a%\\b"), q("T", "S", "\tl1\n\tl2")};
  // \providecommand defines the item marker only if the packages loaded before it have not, so it
  // has to come after them. Questions and answers are indented by two spaces here, less than in a
  // user's model. The tabs of a several-line answer remain, whereas the model's blocks replace
  // them.
  const std::string expected =
      "\\documentclass[a4paper,11pt]{article}\n\\usepackage{fontspec}\n"
      "\\usepackage[french]{babel}\n\\usepackage{amsmath,amssymb}\n\\usepackage{graphicx}\n\\usepackage{lumidexZR-enonces}\n\\usepackage{geometry}\n"
      "\\geometry{margin=2cm}\n\\usepackage{enumitem}\n\\providecommand{\\tcbitempoint}[1]{}\n\n"
      "\\pagestyle{empty}\n\n\\begin{document}\n\n"
      "\\begin{center}\n\\textbf{\\Large Évaluation - 6eme A}\\\\[0.5em]\n"
      "\\textit{15/09/2025} \\hfill \\textit{10 questions -- 17 min}\n\\end{center}\n\n\\vspace{1em}\n"
      "\\noindent Nom: \\dotfill \\hspace{5cm} Prénom: \\dotfill\n\n\\vspace{1.5em}\n\n"
      "\\begin{enumerate}\n"
      "  \\item \\tcbitempoint{2} %c\n  Body\n\\vspace{2em}\n"
      "  \\item \\tcbitempoint{2}\n  S\n\\vspace{2em}\n"
      "\\end{enumerate}\n\n\\newpage\n\\begin{center}\\textbf{\\Large Réponses}\\end{center}\n\\vspace{1em}\n\n"
      "\\begin{enumerate}\n"
      "  \\item a%\n  \\b\n"
      "  \\item \tl1\n\tl2\n"  // several lines: exactly as stored
      "\\end{enumerate}\n\n\\end{document}\n";
  EXPECT_EQ(build_default_evaluation_sheet(ev), expected);

  // Without questions both lists are still written, opened and closed with nothing between, and
  // the page of answers stays.
  ev.questions.clear();
  const std::string empty = build_default_evaluation_sheet(ev);
  EXPECT_NE(empty.find("\\begin{enumerate}\n\\end{enumerate}\n\n\\newpage"), std::string::npos);
  EXPECT_NE(empty.find("\\begin{enumerate}\n\\end{enumerate}\n\n\\end{document}"), std::string::npos);
}

TEST(EvaluationSheet, BuiltInSheetNamesTheClassByItsLabel) {
  EvaluationDto ev = sample();
  ev.classe = "6eme-a";
  // The label passed as second argument takes the place of the class code in the title. When it is
  // left out, as in the test above, the class is shown as stored.
  const std::string text = build_default_evaluation_sheet(ev, "6e A");
  EXPECT_NE(text.find("Évaluation - 6e A}"), std::string::npos);
  // The code must not appear anywhere in the sheet, not just be absent from the title.
  EXPECT_EQ(text.find("6eme-a"), std::string::npos);
}
