#pragma once
// The pieces of a class's period report: the period, the generated themes, the evaluations with
// their rates and trend, and the themes' statuses.
//
//   auto period = vz::evaluation::report_period(school_year, date_min, date_max, today);
//   GeneratedThemes g = vz::evaluation::count_generated(sets);
//   report.evaluations.push_back(vz::evaluation::report_evaluation(ev));      // newest first
//   report.overallTrend = vz::evaluation::rate_trend(report.evaluations);
//   report.themesCovered = vz::evaluation::themes_covered(g, analysis);
//
// report_period: with a school year "YYYY-YYYY" (split at every "-", exactly two signed 32-bit
// decimal parts), 1 September of the first year to 31 July of the second: "01_09_<year>",
// "31_07_<year>", label "Annee scolaire <as passed>". Errors, first that applies:
// "Format d'annee scolaire invalide: <text> (attendu YYYY-YYYY)", "Annee invalide: <part>",
// "Date de debut invalide", "Date de fin invalide". Without one: `date_min` (default "01_01_2020")
// to `date_max` (default today), each read by parse_dd_mm_yyyy (its error text), label
// "Periode du DD/MM/YYYY au DD/MM/YYYY" from the texts with "_" replaced by "/".
//
// rate_trend: the rated evaluations as points (x = N - 1 - position in the newest-first list, y =
// rate); the least-squares slope in 32-bit arithmetic, above 2 "improving", below -2 "declining",
// otherwise (fewer than 2 points, a denominator of at most 1.1920929e-7) "stable".
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/evaluation/class_analysis.hpp"
#include "core/models/evaluation.hpp"
#include "core/models/question_set.hpp"
#include "core/util/dd_mm_yyyy.hpp"

namespace vz::evaluation {

struct ThemeCoverage {
  std::string theme;
  std::uint64_t sessionsCount = 0;
  std::uint64_t questionsCount = 0;
  std::optional<float> avgSuccessRate;
  std::string status;  // "acquired", "in_progress", "weak" or "not_evaluated"
};

struct ReportEvaluation {
  std::string id;
  std::string date;
  std::uint64_t questionCount = 0;
  std::optional<float> successRate;
  std::vector<std::string> themes;  // distinct, in order of first appearance
};

struct PeriodReport {
  std::string classe;
  std::string level;
  std::string periodLabel;
  std::string dateMin;
  std::string dateMax;
  std::uint64_t totalSessions = 0;
  std::uint64_t totalQuestionsGenerated = 0;
  std::vector<ThemeCoverage> themesCovered;
  std::vector<ReportEvaluation> evaluations;
  float overallSuccessRate = 0;
  std::string overallTrend;
  ClassEvalAnalysis analysis;
  std::string generatedAt;
};

struct ReportPeriod {
  util::CalendarDate start{};
  util::CalendarDate end{};
  std::string dateMin;
  std::string dateMax;
  std::string label;
};

std::expected<ReportPeriod, std::string> report_period(const std::optional<std::string>& school_year,
                                                       const std::optional<std::string>& date_min,
                                                       const std::optional<std::string>& date_max,
                                                       util::CalendarDate today);

// Questions with a statement, per theme name (template_creator::theme_name: a metadata block counts
// under its theme, a plain theme as stored, possibly empty): their number and the number of sets
// holding at least one of them.
struct GeneratedThemes {
  std::uint64_t sessions = 0;
  std::uint64_t questions = 0;
  struct Counts {
    std::uint64_t sessions = 0;
    std::uint64_t questions = 0;
  };
  std::map<std::string, Counts> themes;
};
GeneratedThemes count_generated(const std::vector<models::QuestionSet>& sets);

// Rate: global_rate (rates.hpp), none without results, without any answer or with participants x
// questionCount 0. Themes by name (theme_of).
ReportEvaluation report_evaluation(const models::EvaluationDto& ev);
// Mean of the existing rates (32-bit), 0 when none.
float overall_rate(const std::vector<ReportEvaluation>& evaluations);
std::string rate_trend(const std::vector<ReportEvaluation>& newest_first);

// r >= 0.7 "acquired", r >= 0.4 "in_progress", else "weak" (r a fraction).
std::string theme_status(float r);
std::vector<ThemeCoverage> themes_covered(const GeneratedThemes& generated, const ClassEvalAnalysis& analysis);

nlohmann::ordered_json to_json(const ThemeCoverage& t);
nlohmann::ordered_json to_json(const ReportEvaluation& e);
nlohmann::ordered_json to_json(const PeriodReport& r);

}  // namespace vz::evaluation
