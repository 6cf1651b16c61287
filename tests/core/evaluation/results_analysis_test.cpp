// One evaluation's rates and advice, and the alerts between a class's latest two evaluations.
#include <gtest/gtest.h>

#include "core/util/latex_text.hpp"

#include "core/evaluation/results_analysis.hpp"
#include "core/json/writer.hpp"
#include "tests/core/evaluation/fixtures.hpp"

using namespace vz;
using vz::test::scored;

namespace {

// Checks how analyze_results turns one evaluation into rates, advice and readable statements, and
// how theme_alerts compares the theme rates of two evaluations. The statements go through LaTeX,
// so readable_latex is also tested here directly. Advice texts are compared word for word and in
// order, which makes the French wording and the rounding part of the expected behaviour. The two
// constants hold the advice on the global rate, which comes last when it applies.
const std::string kLow = "Taux de réussite global faible - envisager une révision générale";
const std::string kHigh = "Bon niveau global - envisager d'augmenter la difficulté";

}  // namespace

TEST(AnalyzeResults, WritesRatesAsSinglePrecisionPercentInDeclaredOrder) {
  auto a = evaluation::analyze_results(scored("e1", "01_10_2025", {"Fractions", "Aires"}, 3, {1, 3}));
  ASSERT_TRUE(a) << a.error();
  // Themes are sorted by name, so "Aires" comes before "Fractions", while the rates per question
  // keep the question order. The global rate is 4 successes over 2 x 3. At 33% the theme gets
  // advice, but the question does not, being above 30.
  EXPECT_EQ(json::to_compact_text(evaluation::to_json(*a)),
            R"({"evaluationId":"e1","participants":3,"globalSuccessRate":66.66667,)"
            R"("themes":[{"theme":"Aires","questionCount":1,"avgSuccessRate":100.0},)"
            R"({"theme":"Fractions","questionCount":1,"avgSuccessRate":33.333336}],)"
            R"("perQuestionSuccessRate":[33.333336,100.0],)"
            R"("recommendations":["Thème \"Fractions\" en difficulté (33% de réussite) - revoir les bases"],)"
            R"("questionStatements":["Q1","Q2"]})");
}

// The analysis names each question by what it asks, as a person reads it: no raw LaTeX.
TEST(AnalyzeResults, NamesTheQuestionsByTheirReadableStatements) {
  auto a = evaluation::analyze_results(scored("e1", "01_10_2025", {"Conversions", "Calcul", "Fractions"}, 4, {3, 1, 2},
                                              std::nullopt,
                                              {"Convertir $\\qty{57}{\\centi\\metre}$ en m.", "$204 \\times 5$",
                                               "Calculer $\\frac{3}{4}$ de \\num{1200}~\\euro{}."}));
  ASSERT_TRUE(a) << a.error();
  // The tie "~" becomes a space and the empty braces after the euro command disappear, leaving the
  // full stop right after the sign.
  EXPECT_EQ(a->questionStatements,
            (std::vector<std::string>{"Convertir 57 cm en m.", "204 × 5", "Calculer 3/4 de 1200 €."}));
}

// The doubled backslashes are C++ escapes for single LaTeX ones. Drawn values are put in place of
// their macros and the definitions vanish from the text. Where a line break or a comment is
// removed, one space remains between the words.
TEST(ReadableLatex, QuantitiesSymbolsAndLayoutCommands) {
  struct Case {
    const char* latex;
    const char* text;
  } cases[] = {
      {"Un segment de $\\qty{57}{\\centi\\metre}$", "Un segment de 57 cm"},
      {"$\\qty{3,5}{\\square\\centi\\metre}$ et \\qty{2}{\\cubic\\metre}", "3,5 cm² et 2 m³"},
      {"\\textbf{Calculer} : $12 \\div 4 \\leq 3^2$", "Calculer : 12 ÷ 4 ≤ 3²"},
      {"50\\,\\% de \\SI{80}{\\kilo\\gram}", "50 % de 80 kg"},
      {"Ligne 1\\\\ Ligne 2", "Ligne 1 Ligne 2"},
      {"\\inconnue{x} vaut $\\dfrac{1}{2}$", "x vaut 1/2"},
      // The drawn values of a template's statement.
      {"\\def\\a{7}\\def\\b{3}Simplifier $\\dfrac{\\a}{\\b}$", "Simplifier 7/3"},
      // A drawn statement's version line and a comment after the text; an escaped percent stays.
      {"% v2 a=57\n\\def\\a{57}Convertir $\\qty{\\a}{\\centi\\metre}$ % en m\nen m, soit 10\\,\\%", "Convertir 57 cm en m, soit 10 %"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::readable_latex(c.latex), c.text) << c.latex;
}

TEST(AnalyzeResults, AdviceFollowsTheThresholdsAndRoundsHalvesToEven) {
  struct Case {
    const char* name;
    std::vector<std::string> themes;
    std::uint32_t participants;
    std::vector<std::uint32_t> successes;
    std::optional<std::uint64_t> question_count;
    std::vector<std::string> advice;
  };
  // Advice starts strictly beyond each limit: a theme below 50, a question below 30, a global rate
  // below 40 or above 80. Exactly 40 is reached with 8 successes over 2 questions x 10 pupils. A
  // half rounds to the even neighbour, so 12.5 is written 12 and 37.5 is written 38. When several
  // apply, themes come first, then questions, then the global advice.
  const Case cases[] = {
      {"one of eight is 12.5, written 12",
       {"Fractions"},
       8,
       {1},
       {},
       {"Thème \"Fractions\" en difficulté (12% de réussite) - revoir les bases",
        "Question 1 (Fractions) très difficile (12%) - envisager une remédiation", kLow}},
      {"three of eight is 37.5, written 38",
       {"Fractions"},
       8,
       {3},
       {},
       {"Thème \"Fractions\" en difficulté (38% de réussite) - revoir les bases", kLow}},
      {"theme at 50, question at 30, global 50: nothing", {"A", "A"}, 10, {3, 7}, {}, {}},
      {"global exactly 40: nothing", {"A"}, 10, {8}, 2, {}},
      {"global exactly 80: nothing", {"A"}, 10, {8}, {}, {}},
      {"global above 80", {"A"}, 10, {9}, {}, {kHigh}},
      {"questionCount 0 gives a global rate of 0", {"A"}, 5, {5}, 0, {kLow}},
      {"a third result entry has no question text", {"A", "A"}, 10, {10, 10, 0}, 3, {}},
      {"a question without result entry belongs to no theme", {"A", "B", "C"}, 10, {10, 0}, {},
       {"Thème \"B\" en difficulté (0% de réussite) - revoir les bases",
        "Question 2 (B) très difficile (0%) - envisager une remédiation", kLow}},
  };
  for (const auto& c : cases) {
    auto a = evaluation::analyze_results(scored("e", "01_10_2025", c.themes, c.participants, c.successes,
                                                c.question_count));
    ASSERT_TRUE(a) << c.name << ": " << a.error();
    EXPECT_EQ(a->recommendations, c.advice) << c.name;
    // The rates follow the result entries, not the questions: three entries for two questions give
    // three rates, and two entries for three questions give two.
    EXPECT_EQ(a->perQuestionSuccessRate.size(), c.successes.size()) << c.name;
  }
  auto extra = evaluation::analyze_results(scored("e", "d", {"A", "A"}, 10, {10, 10, 0}, 3));
  EXPECT_FLOAT_EQ(extra->globalSuccessRate, 20.0f / 30.0f * 100.0f);  // the third entry counts
  // Question C has no result entry, so its theme is absent instead of being shown at 0%. It still
  // counts in the global rate, 10 over 30, which is why the same case in the table gets the low
  // advice.
  auto missing = evaluation::analyze_results(scored("e", "d", {"A", "B", "C"}, 10, {10, 0}));
  ASSERT_EQ(missing->themes.size(), 2u);
  EXPECT_EQ(missing->themes[1].theme, "B");
}

TEST(AnalyzeResults, RefusesEvaluationsWithoutUsableResults) {
  // Missing results and zero participants are separate refusals with their own messages; the
  // second also keeps the rates from dividing by zero.
  auto none = scored("e", "d", {}, 5, {});
  none.results.reset();
  EXPECT_EQ(evaluation::analyze_results(none).error(), "Aucun résultat enregistré pour cette évaluation");
  EXPECT_EQ(evaluation::analyze_results(scored("e", "d", {"A"}, 0, {0})).error(),
            "Nombre de participants invalide (0)");
}

TEST(ThemeAlerts, ComparesOnlyTheLatestTwoWithThresholds) {
  // Previous: every theme at 50 (10 pupils); current: drops of 10, 20 and a rise; plus 20.5 at 200.
  auto previous = scored("p", "01_10_2025", {"Aires", "Calcul", "Fractions", "Gone", "Angles"}, 10, {5, 5, 5, 5, 5});
  auto current = scored("c", "08_10_2025", {"Aires", "Calcul", "Fractions", "Angles"}, 10, {4, 3, 9, 0});
  // "Aires" at 100 here would make a drop of 60 against the current 40, so an alert on it would
  // show that this evaluation was wrongly compared.
  auto older = scored("o", "01_09_2025", {"Aires"}, 10, {10});
  auto alerts = evaluation::theme_alerts({older, previous, current});
  // A drop of exactly 10 raises nothing and one of exactly 20 is still a warning. "Gone" is
  // missing from the current evaluation, so it has no rate to compare and gives no alert.
  EXPECT_EQ(json::to_compact_text(evaluation::alerts_json(alerts)),
            R"({"alerts":[{"currentRate":0.0,"drop":50.0,"level":"critical","previousRate":50.0,"theme":"Angles"},)"
            R"({"currentRate":30.0,"drop":20.0,"level":"warning","previousRate":50.0,"theme":"Calcul"}]})");

  // 100 of 200 is 50 and 59 of 200 is 29.5. The level uses the unrounded drop: rounding 20.5 half
  // to even would give 20, a mere warning. Both dates are the same, so the place in the list
  // decides which evaluation is the current one.
  auto fine = evaluation::theme_alerts(
      {scored("p", "d", {"A"}, 200, {100}), scored("c", "d", {"A"}, 200, {59})});
  ASSERT_EQ(fine.size(), 1u);
  EXPECT_EQ(fine[0].level, "critical");  // 20.5

  // Double-precision rates: one of three is 33.33333333333333.
  auto third = evaluation::theme_alerts({scored("p", "d", {"A"}, 3, {3}), scored("c", "d", {"A"}, 3, {1})});
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(json::number_text(third[0].currentRate), "33.33333333333333");

  // One evaluation leaves nothing to compare with.
  EXPECT_TRUE(evaluation::theme_alerts({previous}).empty());
  // A latest evaluation without pupils gives no alert, rather than a false drop from 50 to 0.
  EXPECT_TRUE(evaluation::theme_alerts({previous, scored("c", "d", {"Aires"}, 0, {0})}).empty());
}
