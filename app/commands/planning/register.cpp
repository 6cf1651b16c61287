// The planning commands of the front end and their WebSocket methods.
#include "app/commands/planning/planning.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"
#include "core/models/school_calendar.hpp"

namespace {

using namespace vz;
using vz::dispatch::Args;
using vz::ws::MethodCall;
using planning::Ordered;

template <class T>
std::expected<Ordered, std::string> ordered(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  if constexpr (std::is_same_v<T, Ordered>) {
    return std::move(*r);
  } else {
    using models::to_ordered_json;
    using planning::to_ordered_json;
    return to_ordered_json(*r);
  }
}

Ordered periods_answer(const std::vector<models::SchoolPeriod>& periods) {
  Ordered out = Ordered::array();
  for (const auto& p : periods) out.push_back(models::to_ordered_json(p));
  return out;
}

void register_commands(dispatch::Registry& r) {
  r.sync("get_school_periods_cmd", [](Args& a) {
    auto zone = a.text("zone");
    auto year = a.text("schoolYear");
    return periods_answer(models::get_school_periods(zone, year));
  });
  r.sync("get_available_school_years_cmd", [](Args&) { return models::get_available_school_years(); });

  // Editing.
  r.sync("load_planning_config", [](Args& a) { return planning::load_planning_config(a.text("generatedBase")); });
  r.sync("save_planning_config", [](Args& a) {
    auto base = a.text("generatedBase");
    auto config = a.value("config");
    return planning::save_planning_config(base, config);
  });
  r.sync("upsert_planning_class", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    auto cls = a.req<models::ClassConfigDto>("classConfig");
    // "Ajouter une classe" says so: an existing class is then not replaced.
    auto create = a.opt_flag("isNew");
    return planning::upsert_planning_class(base, id, cls, create.value_or(false));
  });
  r.sync("remove_planning_class", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    return planning::remove_planning_class(base, id);
  });
  r.sync("add_reuse_rule", [](Args& a) {
    auto base = a.text("generatedBase");
    auto rule = a.req<models::ReuseRuleDto>("rule");
    return planning::add_reuse_rule(base, rule);
  });
  r.sync("remove_reuse_rule", [](Args& a) {
    auto base = a.text("generatedBase");
    auto target = a.text("targetClass");
    auto day = a.text("targetDay");
    auto slot = a.req<std::uint8_t>("targetSlot");
    return planning::remove_reuse_rule(base, target, day, slot);
  });
  r.sync("load_progression_config", [](Args& a) -> std::expected<Ordered, std::string> {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    auto p = planning::load_progression_config(base, id);
    if (!p) return std::unexpected(p.error());
    if (!*p) return Ordered(nullptr);
    return models::to_ordered_json(**p);
  });
  r.sync("save_progression_config", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    auto zone = a.text("zone");
    auto year = a.text("schoolYear");
    auto periods = a.req<std::vector<models::ProgressionPeriodDto>>("periods");
    return planning::save_progression_config(base, id, zone, year, periods);
  });

  // Progress.
  r.sync("get_planning_status", [](Args& a) { return ordered(planning::get_planning_status(a.text("generatedBase"))); });
  r.sync("get_class_planning_status", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    return ordered(planning::get_class_planning_status(base, id));
  });

  // Session views.
  r.sync("count_period_sessions", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    auto index = a.req<std::uint64_t>("periodIndex");
    return planning::count_period_sessions(base, id, index);
  });
  r.sync("get_class_session_details", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    return planning::get_class_session_details(base, id);
  });
  r.sync("get_period_session_details", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    auto index = a.req<std::uint64_t>("periodIndex");
    return planning::get_period_session_details(base, id, index);
  });
  r.sync("get_class_sessions_by_period", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    return planning::get_class_sessions_by_period(base, id);
  });

  // Class detection and levels.
  r.sync("detect_existing_classes", [](Args& a) {
    auto base = a.text("generatedBase");
    auto filter = a.opt_text("levelFilter");
    return planning::detect_existing_classes(base, filter);
  });
  r.sync("resolve_class_for_level", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.text("level");
    return planning::resolve_class_for_level(base, level);
  });
  r.sync("get_class_levels", [](Args&) { return planning::get_class_levels(); });

  // Class folders.
  r.sync("ensure_class_folder", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("classId");
    return planning::ensure_class_folder(base, id);
  });
  r.sync("list_class_subfolders", [](Args& a) { return planning::list_class_subfolders(a.text("generatedBase")); });
  r.sync("migrate_level_to_subfolder", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.text("level");
    auto subfolder = a.text("subfolder");
    return planning::migrate_level_to_subfolder(base, level, subfolder);
  });
}

// WebSocket methods: snake_case keys, answers as JSON values (keys in byte order).
void register_methods(ws::MethodTable& t) {
  if (t.find("load_planning_config")) return;  // already registered by an earlier start-up in this process
  t.add("load_planning_config", [](MethodCall& c) { return planning::load_planning_config(c.text("generated_base")); });
  t.add("save_planning_config", [](MethodCall& c) -> ws::Outcome {
    auto base = c.text("generated_base");
    auto config = c.value("config");
    if (auto saved = planning::save_planning_config(base, config); !saved) return std::unexpected(saved.error());
    c.event("planning_saved", nlohmann::json::object());
    return nlohmann::json(nullptr);
  });
  t.add("get_planning_status", [](MethodCall& c) -> ws::Outcome {
    auto status = planning::get_planning_status(c.text("generated_base"));
    if (!status) return std::unexpected(status.error());
    return planning::to_ws_value(*status);
  });
  t.add("get_class_levels", [](MethodCall&) { return planning::get_class_levels(); });
}

}  // namespace

void vz_register_planning(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
