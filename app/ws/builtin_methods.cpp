// The methods whose operations belong to the shell and to the workspace helpers.
#include "app/commands/shared/app_cache.hpp"
#include "app/commands/shared/discovery.hpp"
#include "app/commands/shared/scaffolding.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/ws/router.hpp"
#include "core/util/path_check.hpp"

#include <mutex>

namespace vz::ws {

using json = nlohmann::json;

namespace {

// Handlers that change something follow one order: run the operation, return its error if it
// fails, and only then raise the event, so that no event announces a change that failed. They
// declare Outcome as return type because a lambda cannot deduce one type from both std::unexpected
// and nullptr, which is the success value here.
void add_workspace_methods(MethodTable& t) {
  using shared::AppCache;
  using shared::SettingsCache;

  t.add("cache_get", [](MethodCall& c) { return shared::cache_get(c.state<AppCache>(), c.text("key")); });
  t.add("cache_set", [](MethodCall& c) -> Outcome {
    auto& cache = c.state<AppCache>();
    auto key = c.text("key");
    auto value = c.text("value");
    if (auto r = shared::cache_set(cache, key, value); !r) return std::unexpected(r.error());
    // The event names the key but not the new value; a listener that wants it has to ask with
    // cache_get.
    c.event("cache_updated", {{"key", key}});
    return nullptr;
  });
  t.add("cache_delete", [](MethodCall& c) -> Outcome {
    auto& cache = c.state<AppCache>();
    auto key = c.text("key");
    if (auto r = shared::cache_delete(cache, key); !r) return std::unexpected(r.error());
    c.event("cache_deleted", {{"key", key}});
    return nullptr;
  });
  t.add("cache_clear", [](MethodCall& c) -> Outcome {
    if (auto r = shared::cache_clear(c.state<AppCache>()); !r) return std::unexpected(r.error());
    c.event("cache_cleared", json::object());
    return nullptr;
  });

  t.add("validate_path", [](MethodCall& c) { return util::to_json(util::validate_path(c.text("path"))); });

  t.add("get_zrgen_root", [](MethodCall&) { return shared::workspace_root_text(); });
  t.add("set_zrgen_root", [](MethodCall& c) -> Outcome {
    if (auto r = shared::set_zrgen_root(c.text("path")); !r) return std::unexpected(r.error());
    // The new path is not part of the event, so a listener has to call get_zrgen_root to learn it.
    c.event("zrgen_root_changed", json::object());
    return nullptr;
  });
  t.add("discover_config", [](MethodCall&) { return shared::discover_config(); });
  t.add("discover_zrgen_roots", [](MethodCall&) { return shared::to_json(shared::discover_zrgen_roots()); });
  t.add("resolve_app_paths", [](MethodCall&) { return shared::to_json(shared::resolve_app_paths()); });
  t.add("create_default_config", [](MethodCall& c) -> Outcome {
    if (auto r = shared::create_default_config(c.text("config_root")); !r) return std::unexpected(r.error());
    c.event("config_created", json::object());
    return nullptr;
  });
  t.add("load_settings_file", [](MethodCall& c) {
    auto& cache = c.state<SettingsCache>();
    // Reading the arguments in separate statements fixes their order, which C++ leaves unspecified
    // inside a single call.
    auto root = c.text("config_root");
    auto name = c.text("filename");
    return shared::load_settings_file(cache, root, name);
  });
  t.add("save_settings_file", [](MethodCall& c) -> Outcome {
    auto& cache = c.state<SettingsCache>();
    auto root = c.text("config_root");
    auto name = c.text("filename");
    auto data = c.value("data");
    if (auto r = shared::save_settings_file(cache, root, name, data); !r) return std::unexpected(r.error());
    // Only the file name is sent, neither config_root nor the saved data.
    c.event("settings_changed", {{"filename", name}});
    return nullptr;
  });
}

}  // namespace

void register_builtin_methods(MethodTable& table) {
  // One name stands for the whole set: if it is already in the table, a repeated call adds
  // nothing. This relies on add_workspace_methods registering that same name.
  if (table.find("get_zrgen_root")) return;
  add_workspace_methods(table);
}

}  // namespace vz::ws
