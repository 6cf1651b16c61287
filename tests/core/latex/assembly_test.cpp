/*
 * Checks how a set of questions is turned into a LaTeX document, either from the built-in text or
 * from a model with placeholders. One shared three-question set feeds both paths, and two complete
 * results are compared with fixture files byte for byte. Between them stand the rules for which
 * questions are printed and under which number. The helpers used along the way are then tested
 * alone: rewriting of gcd calls, level labels, header lines, paths and the search for style files.
 */
#include "core/latex/assembly.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace vz::latex {
namespace {

// The first question has the awkward characters: & and _ in its theme and a gcd call in its
// statement. Changing any text here also changes what both filled fixture files must contain.
models::QuestionSet fixed_set() {
  models::QuestionSet s;
  s.classe = "5eme";
  s.date = "15_03_2025";
  auto add = [&](std::string t, std::string e, std::string r, std::string d) {
    models::SingleQuestion q;
    q.theme = std::move(t);
    q.enonce = std::move(e);
    q.reponse = std::move(r);
    q.details = std::move(d);
    s.questions.push_back(std::move(q));
  };
  add("Fractions & co_1", "Calculer $\\fpeval{gcd(12, 18)}$.", "6", "Diviseurs communs.");
  add("Puissances", "Calculer $2^3$.", "8", "$2\\times2\\times2$");
  add("Aires", "Aire d'un carre de cote 3.", "9", "$3^2$");
  return s;
}

TEST(DefaultDocument, FixedTextAndFill) {
  // Pins the length of the built-in text, so any edit to it fails here first and then in the
  // fixture comparison.
  EXPECT_EQ(default_question_document().size(), 1331u);
  auto doc = build_default_question_document(fixed_set(), std::string("C:\\icons\\"), "\\usepackage{siunitx}");
  // The expected text: the built-in document, filled; \gcdcalc of the rewritten call comes from the
  // statement macros the document loads.
  EXPECT_EQ(doc, test::read_file(test::fixtures_dir() / "latex" / "default-document-filled.tex"));
}

TEST(DefaultDocument, TitledWithTheClassAndTheDateAsShown) {
  // The date is stored with underscores and shown with slashes. A text that is no day, month and
  // year, like semaine_1, keeps its underscore, escaped for LaTeX.
  models::QuestionSet set = fixed_set();
  set.classe = "6e A";
  set.date = "16_12_2026";
  EXPECT_NE(build_default_question_document(set, std::nullopt, "").find("\\title{Vivuzuzuz Adadi - 6e A - 16/12/2026}"),
            std::string::npos);
  EXPECT_EQ(shown_session_date("16_12_2026"), "16/12/2026");
  EXPECT_EQ(shown_session_date("semaine_1"), "semaine\\_1");
}

TEST(DefaultDocument, FewerAndMoreQuestions) {
  auto set = fixed_set();
  set.questions.resize(1);
  set.questions[0].enonce = "Seule";
  auto doc = build_default_question_document(set, std::nullopt, "");
  // One question, one block: no empty "Question 2" box.
  EXPECT_NE(doc.find("[Question 1 - "), std::string::npos);
  // The closing brace, the blocks and the title are all cut to one question, so the words
  // "Question 2" must not occur anywhere.
  EXPECT_EQ(doc.find("Question 2"), std::string::npos);
  // No printed question: the fixed three-block text (an empty form); three: the same text.
  EXPECT_EQ(default_question_document_for(0), default_question_document());
  EXPECT_EQ(default_question_document_for(3), default_question_document());
}

TEST(DefaultDocument, OneBlockPerQuestionUpToTwenty) {
  auto count = [](const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  auto five = fixed_set();
  // Two copies of the first question bring the set to five. The fourth keeps its copied theme,
  // which is why its expected title is still the escaped "Fractions & co_1".
  for (int i = 0; i < 2; ++i) five.questions.push_back(five.questions[0]);
  five.questions[3].enonce = "QUATRE";
  // Filled in member order: statement, answer, details, theme. That differs from the order of the
  // add helper in fixed_set, where the theme comes first.
  five.questions[4] = {"CINQ", "R5", "D5", "Theme_5", ""};
  const std::string doc = build_default_question_document(five, std::nullopt, "");
  EXPECT_EQ(count(doc, "\\begin{questionbox}"), 5u);
  EXPECT_NE(doc.find("\\begin{questionbox}[Question 4 - Fractions \\& co\\_1]\nQUATRE\n\\end{questionbox}"), std::string::npos);
  EXPECT_NE(doc.find("\\begin{questionbox}[Question 5 - Theme\\_5]\nCINQ\n\\end{questionbox}\n\n"
                     "\\begin{answerbox}\nR5\n\n{\\itshape D5\\par}\n\\end{answerbox}\n\n\\end{document}\n"),
            std::string::npos);
  // The first three blocks and the head are those of the fixed text.
  const std::string fixed(default_question_document());
  const std::string four = default_question_document_for(4);
  // The last closing answerbox of the fixed text ends its third block, so everything before it
  // must be the same in the four-block text.
  const std::size_t end_of_third = fixed.rfind("\\end{answerbox}\n");
  EXPECT_EQ(four.substr(0, end_of_third), fixed.substr(0, end_of_third));
  EXPECT_EQ(count(default_question_document_for(20), "%%ENONCE"), 20u);
  // Twenty blocks is the upper limit: asking for 25 gives the same count as asking for 20.
  EXPECT_EQ(count(default_question_document_for(25), "%%ENONCE"), 20u);
  EXPECT_NE(default_question_document_for(20).find("%%ENONCE20%%"), std::string::npos);
}

// Which questions a document prints, and under which number: a question with only details is
// printed; a blank one before a printed one keeps its place (the next keeps its number); blank
// ones at the end are left out.
TEST(PrintedQuestions, NumbersStayThoseOfTheSet) {
  const models::SingleQuestion blank{};
  auto question = [](std::string e, std::string r, std::string d) {
    models::SingleQuestion q;
    q.enonce = std::move(e);
    q.reponse = std::move(r);
    q.details = std::move(d);
    return q;
  };
  // A question made of a space and a line end counts as blank. With a blank in the middle the
  // printed list still has 3 entries, but just two blocks appear, numbered 1 and 3.
  struct Case {
    std::string name;
    std::vector<models::SingleQuestion> questions;
    std::size_t printed;              // the length of printed_questions
    std::vector<std::string> shown;   // the built-in document's blocks
  } cases[] = {
      {"details only", {question("E1", "R1", "D1"), question("", "", "Seulement D2")}, 2, {"Question 1 - ", "Question 2 - "}},
      {"answer only", {question("", "R1", "")}, 1, {"Question 1 - "}},
      {"blank in the middle", {question("E1", "R1", "D1"), blank, question("E3", "R3", "D3")}, 3,
       {"Question 1 - ", "Question 3 - "}},
      {"blank at the end", {question("E1", "R1", "D1"), question("E2", "R2", ""), blank, question(" ", "\n", "")}, 2,
       {"Question 1 - ", "Question 2 - "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models::QuestionSet set = fixed_set();
    set.questions = c.questions;
    const auto printed = printed_questions(set);
    ASSERT_EQ(printed.questions.size(), c.printed);
    for (std::size_t i = 0; i < c.printed; ++i) EXPECT_EQ(printed.questions[i].enonce, c.questions[i].enonce) << i;
    const std::string doc = build_default_question_document(set, std::nullopt, "");
    std::vector<std::string> shown;
    // Cuts each title from after the bracket to the dash and its space. "[Question " is 10
    // characters long, so the search for the next space starts at the number and also works for
    // two digits; with the bracket at 0 that space is at 11, and 13 characters, "Question 1 - ",
    // are taken.
    for (auto at = doc.find("[Question "); at != std::string::npos; at = doc.find("[Question ", at + 1))
      shown.push_back(doc.substr(at + 1, doc.find(' ', at + 10) + 3 - at - 1));
    EXPECT_EQ(shown, c.shown);
    // A question without details has no details line.
    std::size_t details_lines = 0;
    for (auto at = doc.find("{\\itshape"); at != std::string::npos; at = doc.find("{\\itshape", at + 1)) ++details_lines;
    std::size_t with_details = 0;
    // A blank question kept in the middle has no details either, so it adds nothing to the
    // expected count.
    for (const auto& q : printed.questions) with_details += q.details.empty() ? 0 : 1;
    EXPECT_EQ(details_lines, with_details);
  }
  // The details-only question's text is in the document.
  models::QuestionSet set = fixed_set();
  set.questions = {question("", "", "Seulement D")};
  EXPECT_NE(build_default_question_document(set, std::nullopt, "").find("Seulement D"), std::string::npos);
}

TEST(ModelDocument, FillOfTheBaseModel) {
  auto model = test::read_file(test::source_dir() / "resources" / "templates" / "modele_ZR.tex");
  // Three different path inputs: one with slashes, one with only spaces, which counts as not
  // given, and one with backslashes.
  ImageOptions images{std::string("/srv/icons/"), std::string("  "), std::string("C:\\img\\calc.png")};
  auto doc = build_question_set_document(fixed_set(), model, images, "\\usepackage{siunitx}", std::string("% styles"), 30);
  EXPECT_EQ(doc, test::read_file(test::fixtures_dir() / "latex" / "base-model-filled.tex"));
}

TEST(ModelDocument, PlaceholderRules) {
  models::QuestionSet set = fixed_set();
  set.classe = "6";
  set.questions[1].theme = "a\nb";  // a line end must not leave the comment
  // The bars separate the placeholders, so the expected text shows what each one became. The three
  // path placeholders turn into nothing, which leaves the three bars in a row, and the header
  // lines land just before \begin{document}.
  const std::string model =
      "%metadata|%niveau%|%questions|%answers|%icondirectory|%iconpath|%stickerEclair\n\\begin{document}";
  auto doc = build_question_set_document(set, model, {std::string("   "), std::nullopt, std::nullopt}, "H1\nH2",
                                         std::nullopt, std::nullopt);
  EXPECT_EQ(doc,
            "% Classe: 6\n% Date: 15_03_2025\n% Theme 1: Fractions & co_1\n% Theme 2: a b\n% Theme 3: Aires|"
            "$\\mathbf{6^{\\text{ème}}}$|\\item Calculer $\\gcdcalc{12}{18}$.\n        \\item Calculer $2^3$.\n"
            "        \\item Aire d'un carre de cote 3.|\\item Diviseurs communs.\n    \\item $2\\times2\\times2$\n"
            "    \\item $3^2$|||\nH1\nH2\n\\begin{document}");
  // With no placeholder and an empty header the model comes back unchanged, without an added line
  // end.
  EXPECT_EQ(build_question_set_document(set, "\\begin{document}", {}, "", std::nullopt, std::nullopt), "\\begin{document}");
}

TEST(Helpers, GcdRewrite) {
  // An argument may hold its own parentheses, as in (a+b). Rewriting stops at the first call it
  // cannot split: gcd(12) has no comma, so the valid gcd(3,4) after it stays as well. A call
  // followed by +1 or left unclosed is not touched.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\fpeval{gcd(12, 18)}", "\\gcdcalc{12}{18}"},
      {"\\fpeval{gcd((a+b), 4)} et \\fpeval{gcd(2,3)}", "\\gcdcalc{(a+b)}{4} et \\gcdcalc{2}{3}"},
      {"\\fpeval{gcd(1,2)} \\fpeval{gcd(12)} \\fpeval{gcd(3,4)}", "\\gcdcalc{1}{2} \\fpeval{gcd(12)} \\fpeval{gcd(3,4)}"},
      {"\\fpeval{gcd(1,2)+1}", "\\fpeval{gcd(1,2)+1}"},
      {"\\fpeval{gcd(1,(2)", "\\fpeval{gcd(1,(2)"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(rewrite_gcd_calls(in), want) << in;
}

TEST(Helpers, LabelsHeadersPaths) {
  // Only a bare level gets the raised ending: "6" and "6eme" give the same label, while "6eme A"
  // and "2nde" come back as they are.
  for (auto [c, want] : std::vector<std::pair<std::string, std::string>>{
           {"6", "$\\mathbf{6^{\\text{ème}}}$"}, {"6eme", "$\\mathbf{6^{\\text{ème}}}$"}, {"TG", "$\\mathbf{T^{\\text{Le}}}$"},
           {"6eme A", "6eme A"}, {"2nde", "2nde"}})
    EXPECT_EQ(level_label(c), want);
  EXPECT_EQ(join_header_lines({std::string(" \\usepackage{a}\r\n\n\\usepackage{b}"), std::nullopt,
                               std::string("\\usepackage{a}\n  \\usepackage{c} ")}),
            "\\usepackage{a}\n\\usepackage{b}\n\\usepackage{c}");
  // A backslash would start a command in TeX, so the path is written with slashes, after trimming.
  // A blank or absent path gives no redefinition at all, not an empty one.
  EXPECT_EQ(latex_path("\\stickerEclair", std::string(" C:\\a\\b.png ")), "\\renewcommand{\\stickerEclair}{C:/a/b.png}");
  EXPECT_EQ(latex_path("\\stickerEclair", std::string("  ")), "");
  EXPECT_EQ(latex_path("\\stickerEclair", std::nullopt), "");
}

TEST(Helpers, ModelAndStyleFiles) {
  test::TempDir dir;
  auto missing = load_latex_model(dir / "none.tex");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Impossible de charger le modèle: ")) << missing.error();
  test::write_file(dir / "root" / "styles" / "style-section.sty", "B");
  test::write_file(dir / "res" / "style-section.sty", "C");
  // The list of candidates is in order of preference, and the first file that exists is used. The
  // file under styles gives "B" ahead of the "C" in res.
  auto c = section_style_candidates(dir / "cwd", dir / "root", dir.path() / "res");
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(load_section_styles(c), "B");
  // Added later, yet it wins: resources under the root stands before styles in the list.
  test::write_file(dir / "root" / "resources" / "style-section.sty", "A");
  EXPECT_EQ(load_section_styles(c), "A");
  // None of these places has the file. That is a normal outcome, an empty optional, unlike a
  // missing model, which is an error with a message.
  EXPECT_EQ(load_section_styles(section_style_candidates(dir / "cwd", dir / "nothing", std::nullopt)), std::nullopt);
}

}  // namespace
}  // namespace vz::latex
