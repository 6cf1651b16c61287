#pragma once
// The analysis commands of evaluation results: one evaluation's figures and advice, alerts between
// the latest two, the class analysis and its reinforcement list, counts of the sets available for a
// test, the overview of rates, the period report, the class comparison and the dashboard statistics.
// Everything is synchronous and only reads. The figures themselves are computed by core/evaluation;
// these operations check the arguments, find and read the files, and hand the records over.
//
// `generated_base` goes through validate_path_string first (its error text is the answer), except for
// the three dashboard operations, which use a refused text unchanged and never fail. A class whose
// level folder (normalize_level) is not one plain folder name is refused with
// "Chemin invalide : traversee de repertoire interdite".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/evaluation/class_analysis.hpp"
#include "core/evaluation/dashboard.hpp"
#include "core/evaluation/period_report.hpp"
#include "core/evaluation/rates.hpp"
#include "core/evaluation/results_analysis.hpp"
#include "core/util/levels.hpp"

namespace vz::evaluation_analysis {

using OptText = std::optional<std::string>;

// ---- results.cpp
// The evaluation found by locate_evaluation (classe, else level, else the fifteen level folders).
std::expected<evaluation::EvaluationAnalysis, std::string> analyze_evaluation(const std::string& generated_base,
                                                                             const OptText& level,
                                                                             const OptText& classe,
                                                                             const std::string& eval_id);
// {"alerts": [...]} for the class's latest two evaluations with results.
std::expected<nlohmann::json, std::string> detect_alerts(const std::string& generated_base, const std::string& classe);

// ---- class_results.cpp
std::expected<evaluation::ClassEvalAnalysis, std::string> analyze_class_eval_results(
    const std::string& generated_base, const std::string& classe, const OptText& date_min, const OptText& date_max);
// At most `max_suggestions` (10 when absent).
std::expected<std::vector<evaluation::ReinforcementSuggestion>, std::string> suggest_reinforcement_questions(
    const std::string& generated_base, const std::string& classe, std::optional<std::uint64_t> max_suggestions);
// {"estimatedIndividualQuestions": the questions a test can draw (models::test_questions, the rule of
// the preview and the creation), "totalQuestionSets": sets}, over the class's own sets (the class read
// as typed, models::class_id_as_typed, as the creation reads it) of the level
// that models::class_test_level gives (its errors; outside the seven selector levels the same
// unknown-level text), "Erreur de chargement: <loader>". "shortfall": why there are fewer questions than
// `question_count` (than one when absent), models::class_test_shortfall's French text.
std::expected<nlohmann::json, std::string> count_evaluation_questions(const std::string& generated_base,
                                                                     const std::string& classe,
                                                                     const std::string& date_min,
                                                                     const std::string& date_max,
                                                                     const OptText& fallback_level = std::nullopt,
                                                                     std::optional<std::uint64_t> question_count = std::nullopt);
std::expected<evaluation::EvaluationsOverview, std::string> get_evaluations_analysis_overview(
    const std::string& generated_base, const OptText& level, const OptText& classe);

// ---- period_report.cpp
// "Today" and `generatedAt` come from the clock of core/util/time (tests install a fixed one).
std::expected<evaluation::PeriodReport, std::string> generate_period_report(const std::string& generated_base,
                                                                           const std::string& classe,
                                                                           const OptText& date_min,
                                                                           const OptText& date_max,
                                                                           const OptText& school_year);

// ---- comparison.cpp
// {"classes": [...], "commonThemes": [...]}, keys in byte order.
std::expected<nlohmann::json, std::string> compare_classes_analysis(const std::string& generated_base,
                                                                   const std::vector<std::string>& classes,
                                                                   const OptText& date_min, const OptText& date_max);

// ---- dashboard.cpp
evaluation::DashboardStats get_dashboard_stats(const std::string& generated_base);
// The screen's form: the statistics, then "levelStats", what get_level_stats answers for each line
// of "levels" (same order), from the same reading of the folders.
nlohmann::ordered_json get_dashboard_view(const std::string& generated_base);
std::vector<evaluation::LevelSummary> get_levels_summary(const std::string& generated_base);
evaluation::LevelStats get_level_stats(const std::string& generated_base, const std::string& level_id);

// ---- shared by the files above (analysis_common.cpp)
// Optional DD_MM_YYYY bounds, `date_min` first; the parser's error text.
std::expected<evaluation::DateWindow, std::string> read_window(const OptText& date_min, const OptText& date_max);
// The class's level folder must be one plain folder name.
std::expected<void, std::string> check_class_folder(const std::string& classe);

}  // namespace vz::evaluation_analysis
