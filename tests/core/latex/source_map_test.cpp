// Source tags through the document builders, and LaTeX errors of a log pointed at the question
// and field they come from.
#include "core/latex/source_map.hpp"

#include <gtest/gtest.h>

#include "core/latex/assembly.hpp"
#include "core/latex/model_builder.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {

// Builds `n` questions whose texts all carry their own number, so a match can belong to one
// question only. The statement spans two lines, which puts "suite k" alone on a line of the
// document, and the `&` and `_` of the theme make the builder escape something.
models::QuestionSet set_of(std::size_t n) {
  models::QuestionSet s;
  s.classe = "5eme";
  s.date = "15_03_2025";
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string i = std::to_string(k);
    s.questions.push_back({"Enonce " + i + " : $\\fpeval{gcd(12, 18)}$\nsuite " + i, "Rep " + i, "Detail " + i,
                           "Theme & co_" + i, ""});
  }
  return s;
}

std::string base_model() { return test::read_file(test::source_dir() / "resources" / "templates" / "modele_ZR.tex"); }

TEST(SourceTags, StrippedDocumentIsTheUntaggedOne) {
  for (std::size_t n : {1u, 3u, 5u, 20u}) {
    const auto set = set_of(n);
    const auto tagged = tag_question_fields(set);
    // Both sides go through the same builder with the same arguments, so a difference can only
    // come from the tags: either the stripping left some behind or the builder treated a tagged
    // text differently.
    EXPECT_EQ(strip_question_tags(build_default_question_document(tagged, std::string("C:\\i"), "\\usepackage{x}")).text,
              build_default_question_document(set, std::string("C:\\i"), "\\usepackage{x}"))
        << n;
    // The base model, with icons and a 30 second timer, is compared for 1 and 3 questions; the
    // generated model below is compared for all four sizes.
    if (n <= 3) {
      ImageOptions images{std::string("/icons/"), std::nullopt, std::nullopt};
      EXPECT_EQ(strip_question_tags(build_question_set_document(tagged, base_model(), images, "", std::nullopt, 30)).text,
                build_question_set_document(set, base_model(), images, "", std::nullopt, 30));
    }
    // The generated model is made with exactly `n` slots, so every question of the set has a place
    // to go.
    auto model = build_model_document(ModelKind::Revelation, *extract_preamble(base_model()), n, 20, std::nullopt);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(strip_question_tags(build_question_set_document(tagged, *model, {}, "", std::nullopt, std::nullopt)).text,
              build_question_set_document(set, *model, {}, "", std::nullopt, std::nullopt))
        << n;
  }
}

TEST(SourceTags, EachLineKnowsItsQuestionAndField) {
  const auto set = set_of(5);
  auto mapped = strip_question_tags(build_default_question_document(tag_question_fields(set), std::nullopt, ""));
  const auto& lines = mapped.map.lines;
  // Returns the index of the first equal line, or `lines.size()` when there is none. That value is
  // not a valid index into `segments`, hence the ASSERT_LT checks before the lookups below.
  auto line_of = [&](const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == text) return i;
    return lines.size();
  };
  // "suite 4" is the second line of the statement of question 4: a field that runs over several
  // lines must be mapped on its later lines too, not just where it starts.
  std::size_t enonce4 = line_of("suite 4");
  ASSERT_LT(enonce4, lines.size());
  ASSERT_EQ(mapped.map.segments[enonce4].size(), 1u);
  EXPECT_EQ(mapped.map.segments[enonce4][0].question, 4u);
  EXPECT_EQ(mapped.map.segments[enonce4][0].field, QuestionField::Enonce);
  // The theme sits in the box title, after the model's own text.
  std::size_t title = line_of("\\begin{questionbox}[Question 2 - Theme \\& co\\_2]");
  ASSERT_LT(title, lines.size());
  ASSERT_EQ(mapped.map.segments[title].size(), 1u);
  EXPECT_EQ(mapped.map.segments[title][0].field, QuestionField::Theme);
  // `begin` counts bytes in the stripped line, from 0. The prefix is 33 bytes long, so the theme
  // starts at offset 33, and the tags that stood in the line must not be counted.
  EXPECT_EQ(mapped.map.segments[title][0].begin, std::string("\\begin{questionbox}[Question 2 - ").size());
  EXPECT_TRUE(mapped.map.segments[line_of("\\end{questionbox}")].empty());
  // A noncharacter already in a text goes with the tags, nothing else of the text.
  auto odd = set_of(1);
  // The bytes EF B7 92 are U+FDD2 in UTF-8. The literal is cut in two because `b` is a hex digit
  // and would otherwise be read as part of the `\x92` escape.
  odd.questions[0].enonce = "a\xEF\xB7\x92" "b";
  EXPECT_NE(strip_question_tags(build_default_question_document(tag_question_fields(odd), std::nullopt, "")).text.find("\nab\n"),
            std::string::npos);
}

TEST(LatexErrors, PointedAtTheQuestionWhereTheLogLetsUs) {
  const auto set = set_of(5);
  auto mapped = strip_question_tags(build_default_question_document(tag_question_fields(set), std::nullopt, ""));
  const auto& lines = mapped.map.lines;
  // `at` is an index from 0 while TeX numbers lines from 1, so the log built below uses `at + 1`.
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "suite 4") ++at;
  ASSERT_LT(at, lines.size());
  const std::string n = std::to_string(at + 1);
  // Five messages that end in different ways: a line inside a question, a line of the model, a
  // text found through its argument, a line of a package, and a message with no "l." line after
  // it.
  const std::string log =
      "This is LuaHBTeX\n"
      "! Undefined control sequence.\n"
      "l." + n + " suite 4\n"
      "               \n"
      "! Missing $ inserted.\n"
      "<inserted text> \n"
      "                $\n"
      "l.4 \\usepackage{amsmath,amssymb}\n"  // a line of the model itself
      "! Undefined control sequence.\n"
      "<argument> Detail    2\n"
      "                     \n"
      "l.400     }\n"                        // the closing brace of a box: found by its argument
      "! LaTeX Error: File `x.sty' not found.\n"
      "l.3 \\usepackage{x}\n"                // the line of a package, not of our document
      "!  ==> Fatal error occurred, no output PDF file produced!\n";
  auto errors = locate_latex_errors(log, mapped.map, set);
  ASSERT_EQ(errors.size(), 5u);
  // The line number falls in a segment of question 4, which gives both question and field. The
  // macro stays empty although the message is about an unknown command, because the context shows
  // none.
  EXPECT_EQ(errors[0], (LatexErrorLocation{"Undefined control sequence.", static_cast<std::uint32_t>(at + 1),
                                           "l." + n + " suite 4", 4u, QuestionField::Enonce, std::nullopt}));
  // The line number is still reported when the line belongs to no question.
  EXPECT_EQ(errors[1].question, std::nullopt);
  EXPECT_EQ(errors[1].line, 4u);
  // The log shows "Detail    2" and the set holds "Detail 2": the match must not depend on how
  // many spaces separate the words.
  EXPECT_EQ(errors[2].question, 2u);
  EXPECT_EQ(errors[2].field, QuestionField::Details);
  EXPECT_EQ(errors[3].question, std::nullopt);
  // No "l." line follows the last message, so it has no context. The spaces after its "!" are
  // dropped from the message.
  EXPECT_EQ(errors[4].context, std::nullopt);
  EXPECT_EQ(errors[4].message, "==> Fatal error occurred, no output PDF file produced!");
  // The two conversions differ in key order: this one keeps message, line, context and so on, the
  // other one gives the keys in alphabetical order. Empty optionals are written as null in both.
  EXPECT_EQ(to_ordered_json(errors[0]).dump(),
            R"({"message":"Undefined control sequence.","line":)" + n + R"(,"context":"l.)" + n +
                R"( suite 4","question":4,"field":"enonce","macro":null})");
  EXPECT_EQ(to_json_value(errors[1]).dump(),
            R"({"context":"l.4 \\usepackage{amsmath,amssymb}","field":null,"line":4,"macro":null,"message":"Missing $ inserted.","question":null})");

  // Each error gives its message and then its context when it has one: five errors, the last
  // without context, make nine lines.
  EXPECT_EQ(latex_error_lines(errors),
            (std::vector<std::string>{"! Undefined control sequence. (question 4, énoncé)", "l." + n + " suite 4",
                                      "! Missing $ inserted.", "l.4 \\usepackage{amsmath,amssymb}",
                                      "! Undefined control sequence. (question 2, détails)", "l.400     }",
                                      "! LaTeX Error: File `x.sty' not found.", "l.3 \\usepackage{x}",
                                      "! ==> Fatal error occurred, no output PDF file produced!"}));
  EXPECT_EQ(latex_error_lines(log)[0], "! Undefined control sequence.");  // no map: no question
  // Lines that do not start with "!" are not errors, even when they contain "LaTeX" or "Warning".
  EXPECT_TRUE(latex_error_lines("Overfull \\hbox\nLaTeX Warning: x\n").empty());
}

// A brace left open in a question: TeX shows the runaway argument before the error and no "l." line
// of the document; the question is found by the argument's text and named first, in French.
TEST(LatexErrors, AnOpenBraceNamesItsQuestionInFrench) {
  models::QuestionSet set = set_of(3);
  set.questions[1].enonce = "Calculer $\\dfrac{1}{2$.";
  // The runaway argument starts with the end of question 2 and runs on into "Question 3 : fin.",
  // yet the error belongs to question 2, where the brace was opened.
  const std::string log =
      "Runaway argument?\n"
      "{2$. \\par Question 3 : fin. \\end {document} \n"
      "! File ended while scanning use of \\genfrac .\n"
      "<inserted text> \n"
      "\\par \n"
      "<*> serie.tex\n";
  // With an empty map no line number can help, so the question has to come from comparing the
  // argument with the texts of the set.
  auto errors = locate_latex_errors(log, DocumentSourceMap{}, set);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].question, 2u);
  EXPECT_EQ(latex_error_lines(errors),
            (std::vector<std::string>{"Question 2 : accolade non fermée",
                                      "! File ended while scanning use of \\genfrac . (question 2, énoncé)"}));
}

// TeX breaks the line after "!" right after the control sequence it did not know.
TEST(LatexErrors, NameTheUnknownMacro) {
  struct Case {
    std::string log;
    std::optional<std::string> macro;
  } cases[] = {
      {"! Undefined control sequence.\nl.41 Calculer $\\fracc\n                    {1}{2}$.\n", "\\fracc"},
      {"! Undefined control sequence.\n<argument> ...lculer $\\fracc \n                    {1}{2}$.\nl.41 }\n", "\\fracc"},
      {"! Undefined control sequence.\nl.7 a\\@foo@bar\n", "\\@foo@bar"},
      {"! Undefined control sequence.\nl.7 x \\!\n", "\\!"},
      {"! Undefined control sequence.\nl.7 }\n", std::nullopt},
      {"! Missing $ inserted.\n<inserted text> \\fracc\nl.3 x\n", std::nullopt},  // not an unknown macro
  };
  // The empty map and the empty set leave the log as the sole source of the macro name. In the
  // second case the name is on the `<argument>` line, since the "l.41" line holds just a brace;
  // `@` counts as a letter, and `\!` is a name of one sign.
  for (const auto& c : cases) {
    auto errors = locate_latex_errors(c.log, DocumentSourceMap{}, models::QuestionSet{});
    ASSERT_EQ(errors.size(), 1u) << c.log;
    EXPECT_EQ(errors[0].macro, c.macro) << c.log;
  }
  // The command goes in parentheses where a question would go, and the context printed is the "l."
  // line, not the argument that gave the name.
  EXPECT_EQ(latex_error_lines(cases[1].log),
            (std::vector<std::string>{"! Undefined control sequence. (commande \\fracc)", "l.41 }"}));
}

}  // namespace
}  // namespace vz::latex
