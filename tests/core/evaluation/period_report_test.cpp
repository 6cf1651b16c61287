// The pieces of the period report: the period, the trend of the rates and the themes' statuses.
#include <gtest/gtest.h>

#include "core/evaluation/period_report.hpp"
#include "core/json/writer.hpp"
#include "core/util/civil_date.hpp"
#include "tests/core/evaluation/fixtures.hpp"

using namespace vz;
using vz::test::scored;

namespace {
// Checks the building blocks of the report one at a time: report_period turns a school year or two
// dates into bounds and a label, rate_trend and overall_rate summarise rated evaluations, and
// themes_covered joins the themes counted by count_generated with a class analysis. The current
// date is fixed and passed in, so the default end of the period does not depend on the day the
// tests run. Rates that cannot be computed stay absent instead of turning into 0.
const util::CalendarDate kToday{2026, 3, 5};
const auto none = std::optional<std::string>{};
std::optional<std::string> t(const char* s) { return std::string(s); }
}  // namespace

TEST(PeriodReport, PeriodFromSchoolYearOrDates) {
  struct Case {
    std::optional<std::string> year, from, to;
    std::string outcome;  // "dateMin dateMax | label", or the error
  };
  // A school year takes precedence over the dates, so the "bad" end date of the first case is not
  // reported. A year without exactly two parts is a format error, while a part that is not a
  // number is named by itself. Without any input the period runs from 01_01_2020 to kToday. Dates
  // keep the text they were given, unpadded, and the label replaces underscores with slashes.
  const Case cases[] = {
      {t("2024-2025"), t("02_02_2022"), t("bad"), "01_09_2024 31_07_2025 | Année scolaire 2024-2025"},
      {t("+2024-2025"), none, none, "01_09_2024 31_07_2025 | Année scolaire +2024-2025"},
      {t("2024"), none, none, "Format d'année scolaire invalide: 2024 (attendu YYYY-YYYY)"},
      {t("2024-2025-2026"), none, none, "Format d'année scolaire invalide: 2024-2025-2026 (attendu YYYY-YYYY)"},
      {t("2024-20a5"), none, none, "Année invalide: 20a5"},
      {t("x-2025"), none, none, "Année invalide: x"},
      {t("2024-99999999"), none, none, "Date de fin invalide"},
      {none, none, none, "01_01_2020 05_03_2026 | Période du 01/01/2020 au 05/03/2026"},
      {none, t("1_9_2025"), t("15_10_2025"), "1_9_2025 15_10_2025 | Période du 1/9/2025 au 15/10/2025"},
      {none, t("01_09_2025"), t("31_02_2026"), "Date invalide '31_02_2026' : format attendu DD_MM_YYYY (ex: 15_09_2025)"},
  };
  for (const auto& c : cases) {
    auto p = evaluation::report_period(c.year, c.from, c.to, kToday);
    // Puts success and failure in one string, so that a single table covers both.
    std::string got = p ? p->dateMin + " " + p->dateMax + " | " + p->label : p.error();
    EXPECT_EQ(got, c.outcome) << c.year.value_or("-");
  }
  // The parsed bounds are checked apart from the text ones, since the table above compares text
  // alone.
  auto year = evaluation::report_period(t("2024-2025"), none, none, kToday);
  EXPECT_EQ(year->start, (util::CalendarDate{2024, 9, 1}));
  EXPECT_EQ(year->end, (util::CalendarDate{2025, 7, 31}));
}

TEST(PeriodReport, TrendIsTheLeastSquaresSlopeOfTheRatedEvaluations) {
  auto report = [](std::vector<std::optional<float>> newest_first) {
    std::vector<evaluation::ReportEvaluation> evs;
    for (auto r : newest_first) evs.push_back({"id", "d", 1, r, {}});
    return evs;
  };
  struct Case {
    std::vector<std::optional<float>> rates;  // newest first
    const char* trend;
  };
  // Lists run newest first, so 70, 60, 50 is a rise of 10 per evaluation. A slope of exactly 2 is
  // still stable and 3 is not. In the case with a gap, 20 and 80 stand two places apart: 60 / 2 =
  // 30.
  const Case cases[] = {
      {{70.0f, 60.0f, 50.0f}, "improving"},
      {{50.0f, 60.0f, 70.0f}, "declining"},
      {{54.0f, 52.0f, 50.0f}, "stable"},  // exactly +2 per evaluation
      {{50.0f, 47.0f, 44.0f}, "improving"},
      {{80.0f}, "stable"},
      {{80.0f, std::nullopt, 20.0f}, "improving"},  // an unrated evaluation keeps its place: slope 30
      {{std::nullopt, std::nullopt}, "stable"},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluation::rate_trend(report(c.rates)), c.trend);
  // The mean leaves out the unrated evaluation: (80 + 20) / 2, not 100 / 3.
  EXPECT_FLOAT_EQ(evaluation::overall_rate(report({80.0f, std::nullopt, 20.0f})), 50.0f);
  EXPECT_EQ(evaluation::overall_rate(report({std::nullopt})), 0.0f);
}

TEST(PeriodReport, GeneratedThemesAndTheirStatus) {
  auto set = [](std::vector<std::pair<std::string, std::string>> qs) {
    models::QuestionSet s;
    for (auto& [theme, enonce] : qs) s.questions.push_back({enonce, "r", "", theme, ""});
    return s;
  };
  // Nine questions go in and eight count: the one with an empty statement is skipped, and so adds
  // no second session to "Aires". An empty theme is counted like the others.
  auto g = evaluation::count_generated({set({{"Aires", "a"}, {"Aires", "b"}, {"Aires", "c"}}),
                                        set({{"Aires", ""}, {"", "x"}, {"Calcul", "y"}}),
                                        set({{"Fractions", "z"}, {"Nombres", "n"}, {"Angles", "m"}})});
  EXPECT_EQ(g.sessions, 3u);
  EXPECT_EQ(g.questions, 8u);
  EXPECT_EQ(g.themes["Aires"].questions, 3u);
  EXPECT_EQ(g.themes["Aires"].sessions, 1u);

  evaluation::ClassEvalAnalysis a;
  // The rates sit on the limits: 0.7 is acquired, 0.4 is in progress and 0.39 is weak. "Angles"
  // and the empty theme are left out on purpose, to come back as not evaluated.
  a.themesSummary = {{"Aires", 3, 0.7f, "stable", 1}, {"Calcul", 1, 0.4f, "stable", 1},
                     {"Fractions", 1, 0.39f, "stable", 1}, {"Nombres", 1, 0.0f, "stable", 1}};
  auto covered = evaluation::themes_covered(g, a);
  std::string text;
  for (const auto& c : covered) text += json::to_compact_text(evaluation::to_json(c)) + "\n";
  // A theme at 0.0 keeps its rate and is weak, whereas one never evaluated has no rate field at
  // all.
  EXPECT_EQ(text,
            R"({"theme":"","sessionsCount":1,"questionsCount":1,"status":"not_evaluated"})" "\n"
            R"({"theme":"Aires","sessionsCount":1,"questionsCount":3,"avgSuccessRate":70.0,"status":"acquired"})" "\n"
            R"({"theme":"Angles","sessionsCount":1,"questionsCount":1,"status":"not_evaluated"})" "\n"
            R"({"theme":"Calcul","sessionsCount":1,"questionsCount":1,"avgSuccessRate":40.0,"status":"in_progress"})" "\n"
            R"({"theme":"Fractions","sessionsCount":1,"questionsCount":1,"avgSuccessRate":39.0,"status":"weak"})" "\n"
            R"({"theme":"Nombres","sessionsCount":1,"questionsCount":1,"avgSuccessRate":0.0,"status":"weak"})" "\n");
}

TEST(PeriodReport, EvaluationRateNeedsResultsAndPupils) {
  auto rated = evaluation::report_evaluation(scored("e", "01_10_2025", {"A", "B", "A"}, 4, {4, 2, 0}));
  EXPECT_EQ(json::to_compact_text(evaluation::to_json(rated)),
            R"({"id":"e","date":"01_10_2025","questionCount":3,"successRate":50.0,"themes":["A","B"]})");
  // With no pupils the rate is absent, not 0, so it cannot drag down overall_rate or bend the
  // trend.
  EXPECT_FALSE(evaluation::report_evaluation(scored("e", "d", {"A"}, 0, {0})).successRate);
  auto draft = scored("e", "d", {"A"}, 4, {4});
  draft.results.reset();
  EXPECT_FALSE(evaluation::report_evaluation(draft).successRate);
}
