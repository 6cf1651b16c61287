#pragma once
// The progression batch commands of one class period: generation of the period's sessions into the
// monthly database, the simulation that predicts it, basket statistics and the retention analyses.
// Every operation is synchronous; the files are the state. Error texts are the user's French texts.
//
// Generation and simulation share one plan: the assignment of the whole period, made from the
// templates stored in the earlier periods and every session date of the period. Generation writes the
// entries of that plan for the sessions it fills, so a simulation answers exactly the analysis that a
// full generation then stores, whatever date range or missing sessions a generation works on.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/class_series.hpp"
#include "core/models/class_sets.hpp"
#include "core/models/planning.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/models/question_set.hpp"
#include "core/models/simulation_params.hpp"
#include "core/planning_engine/planning_engine.hpp"

namespace vz::planning_batch {

template <class T>
using Result = std::expected<T, std::string>;
using models::SessionDate;
using planning_engine::PeriodRetentionAnalysis;

// ---- the period of a class
struct ClassPeriodLookup {
  std::filesystem::path base;
  models::PlanningConfig config;
  std::string class_id;
  models::ClassConfig cls;
  std::string progression_id;
  models::Progression progression;
  models::ProgressionPeriod period;
  // The class's own series (the classes of a level share its month files).
  models::ClassSets owner() const { return models::ClassSets::of(class_id, cls); }
  // Its series in every folder of the class, with the sessions its reuse rules fill.
  models::ClassSeries series() const { return models::class_series(config, class_id, cls); }
  // The period's stored engine parameters under those of the call (a screen's unsaved changes).
  models::SimulationParamsDto params(const std::optional<models::SimulationParamsDto>& given) const {
    const auto stored = period.simulation_params.value_or(models::SimulationParamsDto{});
    return given ? models::overlay_params(stored, *given) : stored;
  }
};
// Base folder check, planning document, class, progression, period (first failure is the error).
Result<ClassPeriodLookup> lookup_class_period(std::string_view generated_base, std::string_view class_id,
                                              std::uint64_t period_index);
// The first three steps only (base folder, planning document, class).
Result<ClassPeriodLookup> lookup_class(std::string_view generated_base, std::string_view class_id);

// The stored `classe` of the class's sets: its subfolder when not empty, else its identifier.
std::string set_class_name(std::string_view class_id, const models::ClassConfig& cls);

// ---- the plan shared by generation and simulation
struct PlannedSession {
  SessionDate date;
  std::uint32_t ordinal = 1;     // 1 for the first session of its date
  std::string set_id;            // its identifier in the monthly database
  std::vector<std::string> template_ids;
};
struct PeriodPlan {
  SessionDate start, end;
  std::vector<PlannedSession> sessions;  // every session of the period, in session order
  planning_engine::ThemeMap themes;
  models::SimulationParamsDto params;
};
// Latest date of every template stored in the periods before `period_index`.
planning_engine::TemplateHistory build_template_history(const std::filesystem::path& base,
                                                        const models::ClassSeries& series,
                                                        const models::Progression& progression,
                                                        std::uint64_t period_index);
Result<PeriodPlan> plan_period(const ClassPeriodLookup& p, std::uint64_t period_index,
                               const std::optional<std::filesystem::path>& templates_folder,
                               const models::SimulationParamsDto& params);
// The sessions as the database scan will read them back: one entry per date, the ids of its sets in
// identifier order, then question order.
std::vector<planning_engine::SessionAssignment> as_stored_sessions(const std::vector<PlannedSession>& sessions);

// ---- generation and simulation
struct BatchGenerationResult {
  std::uint32_t sessionsCreated = 0;
  std::vector<std::string> errors;
  // When no session was generated: why (key `message`, left out otherwise).
  std::optional<std::string> message;
  // Series written by hand that a forced generation kept (key `keptHandWritten`, left out at 0).
  std::uint32_t keptHandWritten = 0;
  // The period's templates that cannot be read, left out of the draw (the others are drawn), each
  // with the reason shown where it is listed (key `leftOut`: [{path, reason}], left out when none).
  struct LeftOut {
    std::string path;
    std::string reason;
  };
  std::vector<LeftOut> leftOut;
};
struct GenerationRequest {
  std::string generated_base;
  std::string class_id;
  std::uint64_t period_index = 0;
  std::optional<std::string> templates_folder;
  bool force = false;
  // With `force`: series written by hand in the generator are replaced too (else they are kept).
  bool replace_hand_written = false;
  std::optional<std::vector<std::string>> date_range;
  std::optional<models::SimulationParamsDto> params;
};
using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload)>;

Result<BatchGenerationResult> generate_progression_batch(const GenerationRequest& request, const EventSink& emit);
Result<PeriodRetentionAnalysis> simulate_progression_batch(std::string_view generated_base,
                                                           std::string_view class_id, std::uint64_t period_index,
                                                           const std::optional<models::SimulationParamsDto>& params,
                                                           const std::optional<std::string>& templates_folder);

// One question drawn from a template, or the error entry (it begins with the date text). When
// `text_hash` is given it receives the template_text_hash of the file drawn from.
Result<models::SingleQuestionDto> draw_session_question(std::string_view template_id,
                                                        const std::optional<std::filesystem::path>& templates_folder,
                                                        std::string_view date_text, std::uint64_t version_offset,
                                                        std::string* text_hash = nullptr);
// Puts the set under its identifier in the date's monthly file (read-modify-write under the file's
// lock, atomic replacement; a file that does not read as a database is never replaced).
Result<void> store_session_set(const std::filesystem::path& base, const models::ClassConfig& cls,
                               const models::QuestionSetJson& set, const std::string& set_id,
                               const SessionDate& date);

std::string compact_text(const BatchGenerationResult& r);

// ---- series a forced generation would meet
// The class's own series of the span (the period, or the two-date range) written or edited by hand
// in the generator, which a forced generation keeps unless told: date and identifier, in session order.
struct HandWrittenSeries {
  std::string date;
  std::string zrId;
};
Result<std::vector<HandWrittenSeries>> list_hand_written_series(std::string_view generated_base,
                                                                std::string_view class_id, std::uint64_t period_index,
                                                                const std::optional<std::vector<std::string>>& date_range);

// ---- sessions drawn from a template mended since
struct ChangedTemplateSession {
  std::string date;
  std::string zrId;
  std::vector<std::string> templates;  // by their names in the bank (planning_engine::template_bank_name)
};
// The class's own batch-made series of the period drawn from a template that changed since
// (planning_engine::changed_template_sessions).
Result<std::vector<ChangedTemplateSession>> list_changed_template_sessions(std::string_view generated_base,
                                                                           std::string_view class_id,
                                                                           std::uint64_t period_index,
                                                                           const std::optional<std::string>& templates_folder);
struct RedrawResult {
  std::uint32_t sessionsRedrawn = 0;   // series in which a question was drawn again
  std::uint32_t questionsRedrawn = 0;  // the questions drawn again, over all of them
  std::vector<std::string> dates;   // the sessions drawn again
  std::vector<std::string> errors;
};
// Draws again, from the files as they are now, the questions of those sessions that came from a
// changed template, with the version offset the generation gave them; the other questions, the
// hand-written series and the reused sessions are left as they are. Emits "database-changed".
Result<RedrawResult> redraw_changed_template_sessions(std::string_view generated_base, std::string_view class_id,
                                                      std::uint64_t period_index,
                                                      const std::optional<std::string>& templates_folder,
                                                      const EventSink& emit);
nlohmann::json to_json_value(const HandWrittenSeries& s);
nlohmann::json to_json_value(const ChangedTemplateSession& s);
nlohmann::json to_json_value(const RedrawResult& r);
nlohmann::json to_json_value(const BatchGenerationResult& r);

// ---- basket statistics
struct BasketStats {
  double avg_views = 0;
  std::uint32_t distinct_themes = 0;
  std::uint32_t max_templates = 0;
  std::string message;
  std::uint32_t num_sessions = 0;
  std::uint32_t num_templates = 0;
  std::string status;
  std::uint32_t target_views = 7;
  std::optional<std::string> theme_warning;
  std::uint32_t total_slots = 0;
};
Result<BasketStats> compute_basket_stats(std::string_view generated_base, std::string_view class_id,
                                         std::uint64_t period_index, std::optional<std::uint32_t> target_views,
                                         std::optional<std::uint64_t> templates_per_session);
// One JSON object, keys in byte order, no whitespace.
std::string compact_text(const BasketStats& s);
// A real with exactly one digit after the point, rounded to nearest (ties to even) on its exact value.
std::string one_decimal(double x);

// ---- retention analyses
Result<PeriodRetentionAnalysis> compute_retention_analysis(std::string_view generated_base,
                                                           std::string_view class_id, std::uint64_t period_index);
Result<std::optional<PeriodRetentionAnalysis>> load_retention_analysis(std::string_view generated_base,
                                                                       std::string_view class_id,
                                                                       std::uint64_t period_index);

}  // namespace vz::planning_batch
