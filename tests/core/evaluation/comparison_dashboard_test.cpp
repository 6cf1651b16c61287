// The class comparison and the dashboard's colours and theme shares.
#include <gtest/gtest.h>

#include "core/evaluation/comparison.hpp"
#include "core/evaluation/dashboard.hpp"
#include "core/json/writer.hpp"
#include "tests/core/evaluation/fixtures.hpp"

using namespace vz;
using vz::test::scored;

// Checks the figures that compare_class gives for each class, then what comparison_json and
// common_themes make of several classes together. The dashboard tests are independent of these and
// cover the colour lookups and theme_stats, whose colours come from palette_color. Expected JSON
// is compared as whole text, so key order and number precision are part of what is checked.
TEST(ClassComparison, RatesThemesTimelineAndCommonThemes) {
  // Rates 0.5 and 1.0 (10 pupils, 4 questions); an evaluation with 0 pupils only counts.
  auto a1 = scored("a1", "01_10_2025", {"A", "B", "B", "B"}, 10, {5, 5, 5, 5});
  auto a2 = scored("a2", "08_10_2025", {"A", "A", "B", "B"}, 10, {10, 10, 10, 10});
  auto a0 = scored("a0", "09_10_2025", {"Z"}, 0, {0});
  auto b1 = scored("b1", "01_10_2025", {"B", "C", "C", "C", "C"}, 10, {10, 0, 0});  // 5 questions, 3 entries
  auto rows = std::vector{evaluation::compare_class("6A", {a1, a2, a0}), evaluation::compare_class("6B", {b1})};
  EXPECT_EQ(rows[0].evalCount, 3u);
  // Theme rates average the question rates: A is (50 + 100 + 100) / 3 and B is (3 x 50 + 2 x 100)
  // / 5 = 70. For 6B the missing entries weigh on the class rate, 10 successes over 5 x 10 = 20,
  // but not on theme C.
  EXPECT_EQ(json::to_compact_text(evaluation::comparison_json(rows)),
            R"({"classes":[{"averageRate":75.0,"classe":"6A","evalCount":3,)"
            R"("themesPerformance":[{"successRate":83.33333333333334,"theme":"A"},{"successRate":70.0,"theme":"B"}],)"
            R"("timeline":[{"date":"01_10_2025","successRate":50.0},{"date":"08_10_2025","successRate":100.0}]},)"
            R"({"averageRate":20.0,"classe":"6B","evalCount":1,)"
            R"("themesPerformance":[{"successRate":100.0,"theme":"B"},{"successRate":0.0,"theme":"C"}],)"
            R"("timeline":[{"date":"01_10_2025","successRate":20.0}]}],"commonThemes":["B"]})");

  EXPECT_EQ(json::to_compact_text(evaluation::comparison_json({})), R"({"classes":[],"commonThemes":[]})");
  auto only_zero = evaluation::compare_class("6C", {a0});
  EXPECT_EQ(only_zero.averageRate, 0.0);
  EXPECT_TRUE(only_zero.timeline.empty());
  // A common theme must be in every class, so one class without rated themes empties the list.
  EXPECT_TRUE(evaluation::common_themes({rows[0], only_zero}).empty());
  EXPECT_EQ(evaluation::common_themes({rows[1]}), (std::vector<std::string>{"B", "C"}));
}

TEST(Dashboard, ColoursOfLevelsAndThemes) {
  EXPECT_EQ(evaluation::palette_color("abc", 0), "#6D4C41");
  EXPECT_EQ(evaluation::palette_color("abc", 1), "#795548");
  EXPECT_EQ(evaluation::palette_color("", 35), "#FF3D00");
  // 7 x 233 = 1631, which leaves 11 modulo 36. In UTF-8 this letter is two bytes, so hashing bytes
  // would not follow this formula.
  EXPECT_EQ(evaluation::palette_color("é", 0), evaluation::kThemePalette[(7 * 0xE9) % 36]);  // code points
  // Level names match exactly: "6eme A" gets the same grey as unknown names.
  const std::pair<const char*, const char*> levels[] = {{"6eme", "#FF6B6B"}, {"5eme", "#FF8E53"}, {"2GT", "#45B7D1"},
                                                        {"TSTMG", "#00CEC9"}, {"2nde", "#95A5A6"}, {"tle", "#95A5A6"},
                                                        {"6eme A", "#95A5A6"}};
  for (auto [level, color] : levels) EXPECT_EQ(evaluation::level_color(level), color) << level;
}

TEST(Dashboard, ThemeSharesInSinglePrecisionLargestFirst) {
  auto stats = evaluation::theme_stats({{"A", 1}, {"B", 2}});
  std::string text;
  for (const auto& s : stats) text += json::to_compact_text(evaluation::to_json(s));
  // The colour index is the theme's place in the input, not in the sorted result: B comes first
  // but keeps index 1.
  EXPECT_EQ(text, R"({"theme":"B","count":2,"percentage":66.66667,"color":")" + evaluation::palette_color("B", 1) +
                      R"("})" R"({"theme":"A","count":1,"percentage":33.333336,"color":")" +
                      evaluation::palette_color("A", 0) + R"("})");
  auto ties = evaluation::theme_stats({{"x", 1}, {"y", 1}, {"z", 0}});
  EXPECT_EQ(ties[0].theme, "x");
  EXPECT_EQ(ties[2].percentage, 0.0f);
}
