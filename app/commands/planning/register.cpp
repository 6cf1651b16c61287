// The planning operations: page commands and remote methods, each declared once.
#include "app/commands/planning/planning.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"
#include "core/models/school_calendar.hpp"

namespace {

using namespace vz;
using planning::Ordered;

// Turns a planning result into the JSON answer and passes an error text through untouched. The
// using declarations bring in the converters of both namespaces, and the type of the value picks
// the one that applies.
template <class T>
std::expected<Ordered, std::string> ordered(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  // Has to be if constexpr: the branch not taken is dropped for the given T, so a result that is
  // already JSON needs no converter.
  if constexpr (std::is_same_v<T, Ordered>) {
    return std::move(*r);
  } else {
    using models::to_ordered_json;
    using planning::to_ordered_json;
    return to_ordered_json(*r);
  }
}

// Keeps the order of the periods. Starting from an array makes an empty list come out as [] and
// not as null.
Ordered periods_answer(const std::vector<models::SchoolPeriod>& periods) {
  Ordered out = Ordered::array();
  for (const auto& p : periods) out.push_back(models::to_ordered_json(p));
  return out;
}

}  // namespace

// The handlers capture nothing: what they need comes through p when the operation runs. Where
// several parameters are needed, they are read into locals first, since C++ leaves the order in
// which call arguments are evaluated open.
void vz_register_planning(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  ops.add({"get_school_periods_cmd", ChangesNothing}, [](auto& p) {
    auto zone = p.text("zone");
    auto year = p.text("school_year");
    return periods_answer(models::get_school_periods(zone, year));
  });
  ops.add({"get_available_school_years_cmd", ChangesNothing}, [](auto&) { return models::get_available_school_years(); });

  // Editing.
  ops.add({"load_planning_config", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return planning::load_planning_config(p.text("generated_base")); });
  ops.add({"save_planning_config", Run::Serial, Offered::Both}, [](auto& p) {
    // The operations that change something take their base through p.generated_base, while those
    // marked ChangesNothing take it as plain text. A new operation should keep to the same pairing
    // of mark and accessor.
    auto base = p.generated_base("generated_base");
    auto config = p.value("config");
    // The event carries an empty object, so a receiver that wants the saved planning has to load
    // it. No other operation here names an event.
    p.event("planning_saved", nlohmann::json::object());
    return planning::save_planning_config(base, config);
  });
  ops.add({"upsert_planning_class"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto id = p.text("class_id");
    // The template keyword is required because p has a deduced type; without it the compiler would
    // read the < as a comparison.
    auto cls = p.template req<models::ClassConfigDto>("class_config");
    // "Ajouter une classe" says so: an existing class is then not replaced.
    auto create = p.opt_flag("is_new");
    // A caller that leaves is_new out gets false, so an existing class may then be replaced.
    return planning::upsert_planning_class(base, id, cls, create.value_or(false));
  });
  ops.add({"get_reuse_rule_states", ChangesNothing},
          [](auto& p) { return planning::get_reuse_rule_states(p.text("generated_base")); });
  // Takes the same two parameters as remove_planning_class but is marked as changing nothing, so
  // the effects can be asked for before the removal itself.
  ops.add({"get_class_removal_effects", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto id = p.text("class_id");
    return planning::get_class_removal_effects(base, id);
  });
  ops.add({"remove_planning_class"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto id = p.text("class_id");
    return planning::remove_planning_class(base, id);
  });
  ops.add({"add_reuse_rule"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto rule = p.template req<models::ReuseRuleDto>("rule");
    return planning::add_reuse_rule(base, rule);
  });
  // A rule is identified by the slot it fills: class, day and slot number of the target. The
  // source is not asked for.
  ops.add({"remove_reuse_rule"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto target = p.text("target_class");
    auto day = p.text("target_day");
    auto slot = p.template req<std::uint8_t>("target_slot");
    return planning::remove_reuse_rule(base, target, day, slot);
  });
  // Three outcomes: an error text, null for a class without a progression, or the configuration.
  // The return type is spelled out because the returns have different types and could not be
  // deduced to one.
  ops.add({"load_progression_config", ChangesNothing}, [](auto& p) -> std::expected<Ordered, std::string> {
    auto base = p.text("generated_base");
    auto id = p.text("class_id");
    auto config = planning::load_progression_config(base, id);
    if (!config) return std::unexpected(config.error());
    // The first dereference opens the result, the second the optional inside it. An absent
    // progression is an answer here, not an error.
    if (!*config) return Ordered(nullptr);
    return models::to_ordered_json(**config);
  });
  ops.add({"save_progression_config"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto id = p.text("class_id");
    auto zone = p.text("zone");
    auto year = p.text("school_year");
    auto periods = p.template req<std::vector<models::ProgressionPeriodDto>>("periods");
    return planning::save_progression_config(base, id, zone, year, periods);
  });

  // Progress.
  ops.add({"get_planning_status", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) -> std::expected<Ordered, std::string> {
    // Computed once in the same way for both callers; only the writing of the result differs
    // below.
    auto status = planning::get_planning_status(p.text("generated_base"));
    if (!status) return std::unexpected(status.error());
    // The remote control writes the percentages widened to 64 bits.
    if (p.remote()) return Ordered(planning::to_ws_value(*status));
    return planning::to_ordered_json(*status);
  });
  ops.add({"get_class_planning_status", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto id = p.text("class_id");
    // This function returns a record and not JSON, hence the conversion through ordered.
    return ordered(planning::get_class_planning_status(base, id));
  });

  // Session views.
  ops.add({"count_period_sessions", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto id = p.text("class_id");
    auto index = p.u64("period_index");
    // Counts only the sessions enumerated for the period. The details below also list days off
    // that hold a stored series of the class, so the two totals can differ.
    return planning::count_period_sessions(base, id, index);
  });
  ops.add({"get_class_session_details", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto id = p.text("class_id");
    // Works over the class's validity and fails if one of its dates cannot be parsed, where
    // get_class_planning_status answers with a record that has nothing counted.
    return planning::get_class_session_details(base, id);
  });
  ops.add({"get_period_session_details", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto id = p.text("class_id");
    auto index = p.u64("period_index");
    return planning::get_period_session_details(base, id, index);
  });
  ops.add({"get_class_sessions_by_period", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto id = p.text("class_id");
    // Needs a progression: a class without one gets an error here, while get_class_session_details
    // can still list its sessions from the validity alone.
    return planning::get_class_sessions_by_period(base, id);
  });

  // Class detection and levels.
  ops.add({"detect_existing_classes", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto filter = p.opt_text("level_filter");
    // The filter is optional and handed on as it came, so its absence is left for
    // detect_existing_classes to handle.
    return planning::detect_existing_classes(base, filter);
  });
  ops.add({"resolve_class_for_level", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto level = p.text("level");
    return planning::resolve_class_for_level(base, level);
  });
  ops.add({"get_class_levels", Run::Serial, Offered::Both, ChangesNothing}, [](auto&) { return planning::get_class_levels(); });

  // Class folders.
  ops.add({"ensure_class_folder"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto id = p.text("class_id");
    return planning::ensure_class_folder(base, id);
  });
  ops.add({"list_class_subfolders", ChangesNothing}, [](auto& p) { return planning::list_class_subfolders(p.text("generated_base")); });
  ops.add({"migrate_level_to_subfolder"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto level = p.text("level");
    auto subfolder = p.text("subfolder");
    return planning::migrate_level_to_subfolder(base, level, subfolder);
  });
}
