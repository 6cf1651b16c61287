#pragma once
// The planning commands' operations (the adapters in register.cpp read the arguments). Answers are
// records in declared order; errors are the user's French texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/planning.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/planning_sessions.hpp"

namespace vz::planning {

using Ordered = nlohmann::ordered_json;
template <class T>
using Result = std::expected<T, std::string>;

inline constexpr std::string_view kDefaultColor = "#95A5A6";

// ---- editing
Result<nlohmann::json> load_planning_config(std::string_view generated_base);
Result<void> save_planning_config(std::string_view generated_base, const nlohmann::json& config);
// `create`: the class is added ("Ajouter une classe"), so an existing identifier is refused.
Result<void> upsert_planning_class(std::string_view generated_base, std::string_view class_id,
                                   const models::ClassConfigDto& dto, bool create = false);
Result<void> remove_planning_class(std::string_view generated_base, std::string_view class_id);
// What removing a class takes with it, for its confirmation: the classes whose sessions its series
// fill through reuse rules, the rules and the sessions each loses (they become missing), and the
// whole text to confirm: {classId, label, message, reusedBy: [{classId, label, rules, lostSessions,
// lostDates}]}.
Result<Ordered> get_class_removal_effects(std::string_view generated_base, std::string_view class_id);
Result<void> add_reuse_rule(std::string_view generated_base, const models::ReuseRuleDto& rule);
// Every reuse rule in the planning's order, with whether it can ever serve a date and, when it
// cannot, why (models::reuse_rule_idle_reason): [{targetClass, targetDay, targetSlot, sourceClass,
// sourceDay, sourceSlot, serves, reason?}].
Result<Ordered> get_reuse_rule_states(std::string_view generated_base);
Result<void> remove_reuse_rule(std::string_view generated_base, std::string_view target_class,
                               std::string_view target_day, std::uint8_t target_slot);
Result<std::optional<models::ProgressionConfigDto>> load_progression_config(std::string_view generated_base,
                                                                            std::string_view class_id);
Result<std::string> save_progression_config(std::string_view generated_base, std::string_view class_id,
                                            std::string_view zone, std::string_view school_year,
                                            const std::vector<models::ProgressionPeriodDto>& periods);

// ---- progress
struct ReuseSource {
  std::string source_class, source_day;
  std::uint8_t source_slot = 0;
};
struct MissingSession {
  std::string date, day;
  std::uint8_t slot = 0;
  std::optional<ReuseSource> reuse_from;
};
struct ClassPlanningStatus {
  std::string class_id, label, level, color;
  std::uint32_t total = 0, completed = 0, reused = 0, remaining = 0;
  float percent = 0.0f;
  std::vector<MissingSession> next_missing;
};
struct PlanningStatus {
  std::vector<ClassPlanningStatus> classes;
  std::uint32_t total = 0, completed = 0, remaining = 0;
  float percent = 0.0f;
};
// The progress of one class over its validity, its class days only (enumerate_class_days, the
// settings' zone for a class without a progression); `files` reads each month file of the base once
// for the whole call.
ClassPlanningStatus compute_class_planning_status(const std::string& class_id, const models::ClassConfig& cls,
                                                  const models::PlanningConfig& cfg, models::MonthFiles& files,
                                                  std::string_view settings_zone);
ClassPlanningStatus compute_class_planning_status(const std::string& class_id, const models::ClassConfig& cls,
                                                  const models::PlanningConfig& cfg,
                                                  const std::filesystem::path& base, std::string_view settings_zone);
Result<PlanningStatus> get_planning_status(std::string_view generated_base);
Result<ClassPlanningStatus> get_class_planning_status(std::string_view generated_base, std::string_view class_id);
// Command answers: percentages in the float's shortest text (33.333336).
Ordered to_ordered_json(const ReuseSource& r);
Ordered to_ordered_json(const MissingSession& m);
Ordered to_ordered_json(const ClassPlanningStatus& s);
Ordered to_ordered_json(const PlanningStatus& s);
// WebSocket replies: percentages widened to 64 bits (33.333335876464844), keys sorted.
nlohmann::json to_ws_value(const PlanningStatus& s);

// ---- session views
Result<Ordered> count_period_sessions(std::string_view generated_base, std::string_view class_id,
                                      std::uint64_t period_index);
Result<Ordered> get_class_session_details(std::string_view generated_base, std::string_view class_id);
Result<Ordered> get_period_session_details(std::string_view generated_base, std::string_view class_id,
                                           std::uint64_t period_index);
Result<Ordered> get_class_sessions_by_period(std::string_view generated_base, std::string_view class_id);
// ISO 8601 week number of a date.
unsigned iso_week(const models::SessionDate& d);

// ---- class detection and levels
std::string level_from_name(std::string_view name);
std::string suggested_label(std::string_view name);
std::string schedule_summary(const std::vector<models::ScheduleSlot>& schedule);
Result<Ordered> detect_existing_classes(std::string_view generated_base, const std::optional<std::string>& level_filter);
Result<Ordered> resolve_class_for_level(std::string_view generated_base, std::string_view level);
Ordered get_class_levels();

// ---- class folders
Result<std::string> ensure_class_folder(std::string_view generated_base, std::string_view class_id);
Result<Ordered> list_class_subfolders(std::string_view generated_base);
// Renames base/level to base/subfolder (never onto an existing entry) and records the new folder
// name as the level of the classes of that level, so their series stay reachable.
Result<void> migrate_level_to_subfolder(std::string_view generated_base, std::string_view level,
                                        std::string_view subfolder);

}  // namespace vz::planning
