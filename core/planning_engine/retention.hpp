#pragma once
// Retention analysis of a class period: one forgetting curve per template shown, their daily mean and
// summary values, and the basket diagnostics (how the templates were spread over the sessions).
//
//   using namespace vz::planning_engine;
//   auto plan = plan_period_sessions(class_id, index, templates, history, dates, themes, params);
//   PeriodRetentionAnalysis a = build_period_analysis(class_id, index, period.label, start, end,
//                                                     plan, themes, params);
//   // stored sessions (no themes, fixed model 3 / 1.8 / 90, every parameter absent):
//   PeriodRetentionAnalysis b = build_period_analysis_default(class_id, index, period.label, start, end,
//                                                             scanned_sessions);
//   store_retention_document(base, cls.level, class_id, index, a);      // retention_document.hpp
//
// Exact behaviour:
// - A curve has one point per calendar day from start to end inclusive (none when start > end):
//   retention 1 on a day of showing, 0 before the first showing within the period (showings before
//   the period do not count here), else e^(-t/S) with t the days since the last showing and S the
//   stability reached (stability_after of the number of showings within the period so far); the
//   point's stability is S (0 before the first showing). avg_retention weighs day k of the period
//   k + 1 times; appearance_count counts the distinct days of the period with a showing;
//   appearances lists every exposure date given (sorted, repeats and dates outside the period kept).
// - The analysis has one curve per distinct id of the sessions, sorted by id (byte order); the daily
//   mean sums the curves' retentions in curve order and divides by their number (0 without curves);
//   avg/min/max are over the curves' avg_retention (0 without curves). computed_at is read from the
//   clock of core/util/time (RFC 3339 local time with offset), the only input that is not an argument.
// - Diagnostics: per distinct id (byte order) weight, sessions holding it, average and smallest gap
//   between them, target gap, repeats inside one session; themes counted among the ids that have one;
//   theme_warning when there are templates, k >= 3 and fewer than k distinct themes:
//   "Le panier ne contient que <n> theme(s) distinct(s). Il faut au moins <k> themes differents pour
//   des series de <k> sans repetition." The default variant (no theme information) never warns.
// - template_name / template_file_stem: the id's last path component ('/' and '\' both separate, a
//   trailing separator ignored) without the part from its last '.' (kept when that '.' is the first
//   character); the whole id when there is no last component (empty, or ending in "..").
// Nothing fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/planning_engine/assignment.hpp"

namespace vz::planning_engine {

struct RetentionPoint {
  std::string date;  // "DD_MM_YYYY"
  std::uint32_t day_offset = 0;
  double retention = 0;
  bool is_activation = false;
  double stability = 0;
  bool operator==(const RetentionPoint&) const = default;
};

struct TemplateCurve {
  std::string template_id;
  std::string template_name;
  std::vector<std::string> appearances;  // "DD_MM_YYYY", earliest first
  std::uint32_t appearance_count = 0;
  double final_retention = 0;
  double final_stability = 0;
  double avg_retention = 0;
  std::vector<RetentionPoint> points;
  bool operator==(const TemplateCurve&) const = default;
};

struct TemplateDiagnostic {
  std::string template_id;
  std::string template_name;
  std::string theme;  // empty when unknown
  double weight = 0;
  std::uint32_t occurrences = 0;
  double avg_gap = 0;
  std::uint32_t min_gap = 0;
  double target_gap = 0;
  std::uint32_t same_session_repeats = 0;
  bool operator==(const TemplateDiagnostic&) const = default;
};

struct BasketDiagnostics {
  std::vector<TemplateDiagnostic> templates;
  std::uint32_t distinct_themes = 0;
  std::optional<std::string> theme_warning;
  std::uint32_t total_same_session_repeats = 0;
  std::uint32_t underfilled_sessions = 0;
  bool operator==(const BasketDiagnostics&) const = default;
};

struct PeriodRetentionAnalysis {
  std::string class_id;
  std::uint64_t period_index = 0;
  std::string period_label;
  std::string period_start;  // "DD_MM_YYYY"
  std::string period_end;
  std::uint32_t total_sessions = 0;
  std::uint32_t total_templates = 0;
  double avg_retention = 0;
  double min_retention = 0;
  double max_retention = 0;
  std::vector<TemplateCurve> template_curves;
  std::vector<RetentionPoint> daily_avg_retention;
  std::string computed_at;
  BasketDiagnostics diagnostics;
  bool operator==(const PeriodRetentionAnalysis&) const = default;
};

// Dates as "DD_MM_YYYY" (two-digit day and month, four-digit year), same order.
std::vector<std::string> format_dates(const std::vector<Date>& dates);

TemplateCurve build_template_curve(std::string_view template_id, std::vector<Date> exposures, const Date& start,
                                   const Date& end, const SimulationParamsDto& params);
TemplateCurve build_template_curve_default(std::string_view template_id, std::vector<Date> exposures,
                                           const Date& start, const Date& end);

PeriodRetentionAnalysis build_period_analysis(std::string_view class_id, std::uint64_t period_index,
                                              std::string_view period_label, const Date& start, const Date& end,
                                              const std::vector<SessionAssignment>& sessions, const ThemeMap& themes,
                                              const SimulationParamsDto& params);
PeriodRetentionAnalysis build_period_analysis_default(std::string_view class_id, std::uint64_t period_index,
                                                      std::string_view period_label, const Date& start,
                                                      const Date& end,
                                                      const std::vector<SessionAssignment>& sessions);

// How the templates are spread over the sessions. `warn_about_themes` false leaves theme_warning
// absent (used when no theme information exists).
BasketDiagnostics build_basket_diagnostics(const std::vector<SessionAssignment>& sessions, const ThemeMap& themes,
                                           const SimulationParamsDto& params, bool warn_about_themes = true);

std::string template_file_stem(std::string_view id);

}  // namespace vz::planning_engine
