// Adapters of the workspace commands: each reads its arguments by their camelCase keys, calls
// the shared operation and answers its result.
#include "app/commands/shared/app_cache.hpp"
#include "app/commands/shared/categories.hpp"
#include "app/commands/shared/discovery.hpp"
#include "app/commands/shared/scaffolding.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/commands/shared/sweep.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/shell/app_handle.hpp"
#include "core/util/path_check.hpp"

void vz_register_workspace(vz::dispatch::Registry& r) {
  using vz::dispatch::Args;
  namespace sh = vz::shared;
  namespace util = vz::util;

  // Workspace root.
  r.sync("get_zrgen_root", [](Args&) { return sh::get_zrgen_root(); });
  r.sync("set_zrgen_root", [](Args& a) {
    auto done = sh::set_zrgen_root(a.text("path"));
    // What an interrupted write left in the workspace now in use goes (the start-up root was swept
    // at start-up; this one may be another).
    if (done) sh::sweep_root_once(sh::workspace_root(), [&a](std::function<void()> job) { a.app().spawn(std::move(job)); });
    return done;
  });

  // Discovery and standard paths.
  r.sync("discover_config", [](Args&) { return sh::discover_config(); });
  r.sync("discover_zrgen_roots", [](Args&) { return sh::discover_zrgen_roots(); });
  r.sync("resolve_app_paths", [](Args&) { return sh::resolve_app_paths(); });

  // Scaffolding.
  r.sync("create_default_config", [](Args& a) { return sh::create_default_config(a.text("configRoot")); });

  // Settings documents.
  r.sync("load_settings_file", [](Args& a) {
    auto& cache = a.state<sh::SettingsCache>();
    auto config_root = a.text("configRoot");
    return sh::load_settings_file(cache, config_root, a.text("filename"));
  });
  r.sync("save_settings_file", [](Args& a) {
    auto& cache = a.state<sh::SettingsCache>();
    auto config_root = a.text("configRoot");
    auto filename = a.text("filename");
    return sh::save_settings_file(cache, config_root, filename, a.value("data"));
  });

  // Categories.
  r.sync("load_categories_config", [](Args& a) { return sh::load_categories_config(a.texts("inputsPaths")); });
  r.sync("save_categories_config",
         [](Args& a) { return sh::save_categories_config(a.req("config", sh::categories_from_json)); });
  r.sync("detect_categories", [](Args& a) { return sh::detect_categories(a.texts("inputsPaths")); });

  // Application cache.
  r.sync("cache_get", [](Args& a) {
    auto& cache = a.state<sh::AppCache>();
    return sh::cache_get(cache, a.text("key"));
  });
  r.sync("cache_set", [](Args& a) {
    auto& cache = a.state<sh::AppCache>();
    auto key = a.text("key");
    return sh::cache_set(cache, key, a.text("value"));
  });
  r.sync("cache_delete", [](Args& a) {
    auto& cache = a.state<sh::AppCache>();
    return sh::cache_delete(cache, a.text("key"));
  });
  r.sync("cache_clear", [](Args& a) { return sh::cache_clear(a.state<sh::AppCache>()); });

  // Path checks.
  r.sync("validate_path", [](Args& a) { return util::validate_path(a.text("path")); });
  r.sync("check_file_exists", [](Args& a) { return util::check_file_exists(a.text("path")); });
}
