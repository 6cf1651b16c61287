#pragma once
// The planning document `planning.json` of a generated base folder: its records, their JSON text
// and value forms, the store (load with migration of the older form, atomic save, locked
// read-modify-write) and the direct read without migration.
//
//   auto cfg = vz::models::load_planning_file(base / "planning.json");      // missing file: empty planning
//   auto id = vz::models::update_planning_file(base / "planning.json",
//       [&](vz::models::PlanningConfig& c) -> std::expected<std::string, std::string> {
//         c.classes["5A"] = cls;                                              // change in memory
//         return std::string("5A");                                          // saved when this succeeds
//       });
//   nlohmann::json v = vz::models::planning_config_to_value(*cfg);           // keys sorted at every level
//
// Records read from JSON accept the keyed form (keys matched byte for byte, unknown keys skipped, a
// repeated key refused, the first missing required key named) and the positional form (an array of
// the fields in declared order). Written records hold their keys in declared order, optional fields
// only when present.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/record.hpp"
#include "core/models/simulation_params.hpp"
#include "core/util/atomic_file.hpp"

namespace vz::models {

// ---------------------------------------------------------------- records of planning.json

struct ScheduleSlot {
  std::string day;  // French weekday text as stored ("lun", "Lundi", ...)
  std::uint8_t slot = 0;
  bool operator==(const ScheduleSlot&) const = default;
};

struct ValidityPeriod {
  std::string start;  // DD_MM_YYYY, not checked here
  std::string end;
  bool operator==(const ValidityPeriod&) const = default;
};

struct ClassConfig {
  std::string label;
  std::string level;
  std::optional<std::string> subfolder;
  std::vector<ScheduleSlot> schedule;
  ValidityPeriod validity;
  std::optional<std::string> color;
  std::optional<std::string> progression_id;
  bool operator==(const ClassConfig&) const = default;
};

struct ProgressionPeriod {
  std::string label;
  std::string start;
  std::string end;
  std::vector<std::string> template_ids;
  std::uint32_t target_sessions = 0;
  bool enabled = false;
  // The engine parameters set for this period on the progression screen ("simulation_params"; absent
  // in older files and when none were set). Generation and analyses use them.
  std::optional<SimulationParamsDto> simulation_params;
  bool operator==(const ProgressionPeriod&) const = default;
};

struct Progression {
  std::string id;
  std::string class_id;
  std::string zone;
  std::string school_year;
  std::vector<ProgressionPeriod> periods;
  bool operator==(const Progression&) const = default;
};

struct ReuseRule {
  std::string target_class;
  std::string target_day;
  std::uint8_t target_slot = 0;
  std::string source_class;
  std::string source_day;
  std::uint8_t source_slot = 0;
  bool operator==(const ReuseRule&) const = default;
};

struct PlanningConfig {
  std::uint32_t version = 2;
  std::map<std::string, ClassConfig> classes;  // ascending byte order of the ids
  std::vector<ReuseRule> reuse_rules;
  std::optional<std::map<std::string, Progression>> progressions;
  std::optional<std::string> zone;
  std::optional<std::string> school_year;
  bool operator==(const PlanningConfig&) const = default;
};

// The older document form, read only (migrated by the store).
struct ClassConfigV1 {
  std::string label;
  std::string level;
  std::optional<std::string> subfolder;
  std::vector<ScheduleSlot> schedule;
  ValidityPeriod validity;
  std::optional<std::string> color;
};

struct PlanningConfigV1 {
  std::uint32_t version = 0;
  std::map<std::string, ClassConfigV1> classes;
  std::vector<ReuseRule> reuse_rules;
  std::optional<std::map<std::string, ProgressionPeriod>> progressions;  // periods under free keys
  std::optional<std::string> zone;
  std::optional<std::string> school_year;
};

json::Result read_value(const json::Node& in, ScheduleSlot& out);
json::Result read_value(const json::Node& in, ValidityPeriod& out);
json::Result read_value(const json::Node& in, ClassConfig& out);
json::Result read_value(const json::Node& in, ProgressionPeriod& out);
json::Result read_value(const json::Node& in, Progression& out);
json::Result read_value(const json::Node& in, ReuseRule& out);
json::Result read_value(const json::Node& in, PlanningConfig& out);
json::Result read_value(const json::Node& in, ClassConfigV1& out);
json::Result read_value(const json::Node& in, PlanningConfigV1& out);

// Records as JSON in declared order (optional fields only when present).
nlohmann::ordered_json to_ordered_json(const ScheduleSlot& s);
nlohmann::ordered_json to_ordered_json(const ValidityPeriod& v);
nlohmann::ordered_json to_ordered_json(const ClassConfig& c);
nlohmann::ordered_json to_ordered_json(const ProgressionPeriod& p);
nlohmann::ordered_json to_ordered_json(const Progression& p);
nlohmann::ordered_json to_ordered_json(const ReuseRule& r);
// The page's form of a rule: the file's fields under camelCase keys (targetClass ... sourceSlot).
nlohmann::ordered_json to_page_json(const ReuseRule& r);
nlohmann::ordered_json to_ordered_json(const PlanningConfig& c);

// ---------------------------------------------------------------- whole documents

// One JSON text holding exactly the root record; errors carry their line and column.
std::expected<PlanningConfig, std::string> read_planning_config(std::string_view text);
std::expected<PlanningConfigV1, std::string> read_planning_config_v1(std::string_view text);
// The document in declared order; the caller chooses the layout (json::to_file_text for the file).
nlohmann::ordered_json write_planning_config(const PlanningConfig& cfg);
// The file text: indented by two spaces, no final line end.
std::string planning_file_text(const PlanningConfig& cfg);

// The older form migrated: periods sorted by key into one progression "legacy" (zone and school
// year from the top level). Every class that has no progression gets "legacy", so that no class of
// a document with several classes loses its periods.
PlanningConfig migrate_planning_v1(PlanningConfigV1 old);

// The JSON value form (what load_planning_config answers and save_planning_config takes): keys
// visited and written in ascending byte order; current form only; version kept as given.
std::expected<PlanningConfig, std::string> planning_config_from_value(const nlohmann::json& value);
nlohmann::json planning_config_to_value(const PlanningConfig& cfg);

// ---------------------------------------------------------------- the store

inline constexpr std::string_view kPlanningFileName = "planning.json";

// base / "planning.json"
std::filesystem::path planning_path(const std::filesystem::path& base);

// Missing file: the empty planning (nothing is created). The older form is migrated in memory;
// a version below 2 is raised to 2. Errors (message only; the cause goes to the log):
// "Impossible de lire le fichier planning : <path>", "Impossible de parser le fichier planning : <path>".
std::expected<PlanningConfig, std::string> load_planning_file(const std::filesystem::path& path);

// Creates the parent folders, then replaces the file atomically, under the file's lock. Errors:
// "Impossible de creer le dossier : <parent>", "Impossible d'ecrire le fichier planning : <path>".
std::expected<void, std::string> save_planning_file(const PlanningConfig& cfg, const std::filesystem::path& path);

namespace detail {
std::expected<void, std::string> save_planning_file_unlocked(const PlanningConfig& cfg,
                                                             const std::filesystem::path& path);
}

// Load, change, save under the file's lock, so that concurrent editors lose nothing. `change`
// returns std::expected<T, std::string>; on its failure nothing is written. Load and save errors
// are the store's messages.
template <class F>
auto update_planning_file(const std::filesystem::path& path, F&& change)
    -> std::invoke_result_t<F&, PlanningConfig&> {
  using R = std::invoke_result_t<F&, PlanningConfig&>;
  util::PathLock guard = util::lock_path(path);
  auto cfg = load_planning_file(path);
  if (!cfg) return std::unexpected(std::move(cfg.error()));
  R result = change(*cfg);
  if (!result) return result;
  if (auto saved = detail::save_planning_file_unlocked(*cfg, path); !saved)
    return std::unexpected(std::move(saved.error()));
  return result;
}

// ---------------------------------------------------------------- direct read (no migration)

// The current form only, exactly as stored (version not raised).
std::expected<PlanningConfig, std::string> parse_planning_text(std::string_view text);

struct PlanningDirectRead {
  enum class Outcome { Absent, Unreadable, Invalid, Loaded };
  Outcome outcome = Outcome::Absent;
  std::string error;  // Unreadable: the system's text; Invalid: the reader's text with its position
  PlanningConfig config;
};
// base / "planning.json": absent when its status cannot be read, unreadable when it cannot be read
// or is not valid UTF-8, invalid when it is not a current-form document.
PlanningDirectRead read_planning_direct(const std::filesystem::path& base);

// A text of the planning or of an argument joined to the base as one folder name: not empty, not
// ".", no separator and no "..".
bool is_folder_name(std::string_view name);

// ---------------------------------------------------------------- command records (camelCase)

struct ScheduleSlotDto {
  std::string day;
  std::uint8_t slot = 0;
};
struct ValidityPeriodDto {
  std::string start;
  std::string end;
};
struct ClassConfigDto {
  std::string label;
  std::string level;
  std::optional<std::string> subfolder;
  std::vector<ScheduleSlotDto> schedule;
  ValidityPeriodDto validity;
  std::optional<std::string> color;
  std::optional<std::string> progression_id;  // key progressionId
};
struct ReuseRuleDto {
  std::string target_class;  // keys targetClass ... sourceSlot
  std::string target_day;
  std::uint8_t target_slot = 0;
  std::string source_class;
  std::string source_day;
  std::uint8_t source_slot = 0;
};
struct ProgressionPeriodDto {
  std::string label;
  std::string start;
  std::string end;
  std::vector<std::string> template_ids;  // templateIds
  std::uint32_t target_sessions = 0;      // targetSessions
  bool enabled = false;
  std::optional<SimulationParamsDto> simulation_params;  // simulationParams (snake_case keys inside)
  bool operator==(const ProgressionPeriodDto&) const = default;
};
// The answer of load_progression_config.
struct ProgressionConfigDto {
  std::string zone;
  std::string school_year;  // schoolYear
  std::vector<ProgressionPeriodDto> periods;
};

json::Result read_value(const json::Node& in, ScheduleSlotDto& out);
json::Result read_value(const json::Node& in, ValidityPeriodDto& out);
json::Result read_value(const json::Node& in, ClassConfigDto& out);
json::Result read_value(const json::Node& in, ReuseRuleDto& out);
json::Result read_value(const json::Node& in, ProgressionPeriodDto& out);

nlohmann::ordered_json to_ordered_json(const ProgressionPeriodDto& p);  // label, start, end, templateIds, targetSessions, enabled
nlohmann::ordered_json to_ordered_json(const ProgressionConfigDto& p);  // zone, schoolYear, periods

ClassConfig class_config_from_dto(const ClassConfigDto& dto);
ReuseRule reuse_rule_from_dto(const ReuseRuleDto& dto);
ProgressionPeriod progression_period_from_dto(const ProgressionPeriodDto& dto);
ProgressionPeriodDto progression_period_to_dto(const ProgressionPeriod& p);

}  // namespace vz::models
