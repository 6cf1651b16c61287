// A class's pooled results: question classes, theme trends, suggestions, reinforcement, overview.
#include <gtest/gtest.h>

#include "core/evaluation/class_analysis.hpp"
#include "core/json/writer.hpp"
#include "tests/core/evaluation/fixtures.hpp"

using namespace vz;
using vz::test::scored;

TEST(ClassAnalysis, PoolsEachStatementOverItsAttempts) {
  // "Same" asked at 0.2 then 0.6 (mean 0.4: medium); "Twice" twice in one evaluation; "Edge7" at 0.7.
  auto e1 = scored("e1", "01_10_2025", {"A", "B", "B", "C"}, 5, {1, 0, 5, 1}, {}, {"Same", "Twice", "Twice", "Low"});
  auto e2 = scored("e2", "08_10_2025", {"A", "D"}, 10, {6, 7}, {}, {"Same", "Edge7"});
  auto a = evaluation::analyze_class("6A", std::nullopt, {e1, e2});
  EXPECT_EQ(a.totalEvaluations, 2u);
  // Six question entries hold four distinct statements, so this counts pooled questions, not
  // entries.
  EXPECT_EQ(a.totalQuestionsAnalyzed, 4u);
  ASSERT_EQ(a.mediumQuestions.size(), 2u);
  EXPECT_EQ(a.mediumQuestions[0].enonce, "Same");
  EXPECT_EQ(a.mediumQuestions[0].totalAttempts, 2u);
  EXPECT_EQ(a.mediumQuestions[0].evalCount, 2u);
  EXPECT_EQ(a.mediumQuestions[0].sourceEvalIds, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(a.mediumQuestions[1].enonce, "Twice");  // (0 + 1) / 2 = 0.5
  EXPECT_EQ(a.mediumQuestions[1].totalAttempts, 2u);
  // Both attempts come from e1, so they count as two attempts but one evaluation.
  EXPECT_EQ(a.mediumQuestions[1].evalCount, 1u);
  ASSERT_EQ(a.weakQuestions.size(), 1u);
  EXPECT_EQ(a.weakQuestions[0].enonce, "Low");
  ASSERT_EQ(a.strongQuestions.size(), 1u);
  // 0.7 itself is already strong, as 0.4 above is already medium and not weak.
  EXPECT_EQ(a.strongQuestions[0].enonce, "Edge7");
  EXPECT_EQ(a.suggestions.front(),
            "1 question(s) avec un taux de réussite inférieur à 40% - thèmes concernés : C");
  // The answer is "R4" because scored() numbers answers by position and "Low" is the fourth
  // question. The rate stays a fraction here, not a percentage.
  EXPECT_EQ(json::to_compact_text(evaluation::to_json(a.weakQuestions[0])),
            R"({"theme":"C","enonce":"Low","reponse":"R4","successRate":0.2,"evalCount":1,"totalAttempts":1,)"
            R"("sourceEvalIds":["e1"]})");
}

TEST(ClassAnalysis, ThemeTrendComparesTheTwoHalves) {
  struct Case {
    std::vector<float> rates;
    const char* trend;
  };
  // With an odd count the later half takes the extra result. In the last case the means are 0 and
  // 0.2 / 3 = 0.067, a rise above 0.05; a split of 3 then 2 would give "declining".
  const Case cases[] = {
      {{0.0f, 1.0f, 0.0f}, "stable"},              // fewer than 4 results
      {{0.2f, 0.2f, 0.9f, 0.9f}, "improving"},
      {{0.9f, 0.9f, 0.2f, 0.2f}, "declining"},
      {{0.5f, 0.5f, 0.54f, 0.54f}, "stable"},      // within 0.05
      {{0.0f, 0.0f, 0.2f, 0.0f, 0.0f}, "improving"},  // 5 results: 2 then 3
  };
  for (const auto& c : cases) EXPECT_EQ(evaluation::theme_trend(c.rates), c.trend) << ::testing::PrintToString(c.rates);
}

TEST(ClassAnalysis, SuggestionsAndTheEmptyClass) {
  // Theme "G" declines from 0.5 to 0.2 (mean 0.35): only "en grande difficulte"; "H" declines from 0.9 to 0.5.
  std::vector<models::EvaluationDto> evs;
  const std::uint32_t g[] = {5, 5, 2, 2}, h[] = {9, 9, 5, 5};
  // Each statement is unique, so nothing is pooled across evaluations: g2 and g3 stay at 0.2 and
  // make the two weak questions expected below.
  for (int i = 0; i < 4; ++i)
    evs.push_back(scored("e" + std::to_string(i), "0" + std::to_string(i + 1) + "_10_2025", {"G", "H"}, 10,
                         {g[i], h[i]}, {}, {"g" + std::to_string(i), "h" + std::to_string(i)}));
  evs.push_back(scored("zero", "09_10_2025", {"G"}, 0, {0}));
  auto a = evaluation::analyze_class("6A", std::nullopt, evs);
  EXPECT_EQ(a.totalEvaluations, 5u);
  ASSERT_EQ(a.themesSummary.size(), 2u);
  EXPECT_EQ(a.themesSummary[0].questionCount, 4u);  // the evaluation with 0 participants adds nothing
  EXPECT_EQ(a.themesSummary[0].evalCount, 4u);
  // The order matters: weak questions first, then the theme in difficulty, then the declining one.
  // H has a mean of 0.7, so its decline is the sole reason it appears.
  EXPECT_EQ(a.suggestions,
            (std::vector<std::string>{
                "2 question(s) avec un taux de réussite inférieur à 40% - thèmes concernés : G",
                "Thème \"G\" en grande difficulté (35% de réussite moyenne) - prévoir une remédiation",
                "Thème \"H\" en baisse - envisager un renforcement"}));

  // The period comes back as given, even with an empty end. The level is the class name "6A", not
  // the "6eme" that scored() puts in its evaluations.
  auto empty = evaluation::analyze_class("6A", std::pair<std::string, std::string>{"01_09_2025", ""}, {});
  EXPECT_EQ(json::to_compact_text(evaluation::to_json(empty)),
            R"({"classe":"6A","level":"6A","period":["01_09_2025",""],"totalEvaluations":0,)"
            R"("totalQuestionsAnalyzed":0,"weakQuestions":[],"mediumQuestions":[],"strongQuestions":[],)"
            R"("themesSummary":[],"suggestions":["Aucune évaluation avec résultats trouvée pour cette classe"]})");
}

// One test whose "Conversions" questions go from 100 % to 50 % (75 % on the whole) tells nothing of
// a change over time: no "en baisse" advice, no declining trend.
TEST(ClassAnalysis, OneTestShowsNoDecline) {
  auto a = evaluation::analyze_class(
      "6B", std::nullopt,
      {scored("only", "17_12_2026", {"Conversions", "Conversions", "Conversions", "Conversions"}, 4, {4, 4, 2, 2}, {},
              {"c1", "c2", "c3", "c4"})});
  ASSERT_EQ(a.themesSummary.size(), 1u);
  // The rates 1, 1, 0.5, 0.5 would be "declining" for theme_trend alone, so analyze_class must
  // also take into account that they come from a single evaluation.
  EXPECT_EQ(a.themesSummary[0].trend, "stable");
  EXPECT_TRUE(a.suggestions.empty()) << ::testing::PrintToString(a.suggestions);
}

TEST(Reinforcement, WeakFirstThenMediumWithPriorities) {
  // "w1" at 0.125 and "w2" at 0.25 (weak, theme A stable); "m" at 0.5 in theme D, which declines.
  std::vector<models::EvaluationDto> evs;
  evs.push_back(scored("e1", "01_10_2025", {"A", "A", "D"}, 8, {1, 2, 8}, {}, {"w1", "w2", "d1"}));
  evs.push_back(scored("e2", "02_10_2025", {"D"}, 8, {8}, {}, {"d2"}));
  evs.push_back(scored("e3", "03_10_2025", {"D", "D"}, 8, {4, 4}, {}, {"m", "m2"}));
  auto a = evaluation::analyze_class("6A", std::nullopt, evs);
  // Stops the test here if D is not declining, since the priority and reason expected for "m" rest
  // on it.
  ASSERT_EQ(a.themesSummary[1].trend, "declining");

  auto one = evaluation::reinforcement_suggestions(a, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].enonce, "w1");
  EXPECT_EQ(json::to_compact_text(evaluation::to_json(one[0])),
            R"j({"theme":"A","enonce":"w1","reponse":"R1","successRate":0.125,"reason":"Taux d'échec élevé (88%)",)j"
            R"("priority":"high"})");

  // A limit above the number of candidates returns them all: w1, w2, m and m2. The questions d1
  // and d2, at 1.0, are strong and left out.
  auto all = evaluation::reinforcement_suggestions(a, 10);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].reason, "Taux d'échec élevé (75%)");
  EXPECT_EQ(all[2].enonce, "m");
  // A rate of 0.5 is medium, yet the priority is high because theme D declines.
  EXPECT_EQ(all[2].priority, "high");
  EXPECT_EQ(all[2].reason, "Thème en difficulté (thème en baisse)");
  EXPECT_TRUE(evaluation::reinforcement_suggestions(a, 0).empty());
}

TEST(Overview, GlobalRatesOldestFirstWithTheMeanOfAll) {
  auto newer = scored("n", "05_10_2025", {"A", "A"}, 4, {4, 2});
  auto zero = scored("z", "not a date", {"A"}, 0, {0});
  auto draft = scored("d", "01_10_2025", {"A"}, 4, {4});
  // Without results the evaluation is left out entirely, while one with 0 participants stays in
  // and counts as 0.
  draft.results.reset();
  auto older = scored("o", "01_10_2025", {"A"}, 4, {1});
  auto o = evaluation::evaluations_overview({newer, zero, draft, older});
  // The unreadable date sorts first. The mean is (0 + 25 + 75) / 3, so "z" pulls it down from 50.
  EXPECT_EQ(json::to_compact_text(evaluation::to_json(o)),
            R"({"evaluations":[)"
            R"({"id":"z","classe":"6A","dateCreated":"not a date","questionCount":1,"participants":0,"successRate":0.0},)"
            R"({"id":"o","classe":"6A","dateCreated":"01_10_2025","questionCount":1,"participants":4,"successRate":25.0},)"
            R"({"id":"n","classe":"6A","dateCreated":"05_10_2025","questionCount":2,"participants":4,"successRate":75.0}],)"
            R"("totalEvaluations":3,"avgSuccessRate":33.333332})");
}
