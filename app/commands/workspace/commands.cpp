// The workspace operations: root, discovery, scaffolding, settings documents, categories,
// application cache, path checks. Page commands and remote methods, each declared once.
#include "app/commands/shared/app_cache.hpp"
#include "app/commands/workspace/categories.hpp"
#include "app/commands/workspace/discovery.hpp"
#include "app/commands/shared/scaffolding.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/commands/shared/sweep.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/operation.hpp"
#include "core/util/path_check.hpp"

// The remote control broadcasts a change event after each changing operation that succeeded.
void vz_register_workspace(vz::dispatch::Registry& r) {
  using namespace vz;
  namespace sh = vz::shared;
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);

  // Workspace root.
  ops.add({"get_zrgen_root", Run::Serial, Offered::Both, ChangesNothing}, [](auto&) { return sh::get_zrgen_root(); });
  ops.add({"set_zrgen_root", Run::Serial, Offered::Both}, [](auto& p) {
    auto done = sh::set_zrgen_root(p.text("path"));
    // What an interrupted write left in the workspace now in use goes (the start-up root was swept
    // at start-up; this one may be another).
    auto& app = p.app();
    if (done) sh::sweep_root_once(sh::workspace_root(), [&app](std::function<void()> job) { app.spawn(std::move(job)); });
    p.event("zrgen_root_changed", nlohmann::json::object());
    return done;
  });

  // What the start-up set aside, for the page to say (a ZRGEN_ROOT naming the home folder).
  ops.add({"get_startup_notices", ChangesNothing}, [](auto&) {
    std::vector<std::string> notices;
    if (auto refusal = sh::startup_root_refusal()) notices.push_back(*refusal);
    return notices;
  });

  // Discovery and standard paths.
  ops.add({"discover_config", Run::Serial, Offered::Both, ChangesNothing}, [](auto&) { return sh::discover_config(); });
  ops.add({"discover_zrgen_roots", Run::Serial, Offered::Both, ChangesNothing}, [](auto&) { return sh::discover_zrgen_roots(); });
  ops.add({"resolve_app_paths", Run::Serial, Offered::Both, ChangesNothing}, [](auto&) { return sh::resolve_app_paths(); });

  // Scaffolding.
  ops.add({"create_default_config", Run::Serial, Offered::Both}, [](auto& p) {
    auto config_root = p.text("config_root");
    p.event("config_created", nlohmann::json::object());
    return sh::create_default_config(config_root);
  });

  // Settings documents.
  ops.add({"load_settings_file", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto& cache = p.template state<sh::SettingsCache>();
    auto config_root = p.text("config_root");
    return sh::load_settings_file(cache, config_root, p.text("filename"));
  });
  ops.add({"save_settings_file", Run::Serial, Offered::Both}, [](auto& p) {
    auto& cache = p.template state<sh::SettingsCache>();
    auto config_root = p.text("config_root");
    auto filename = p.text("filename");
    auto data = p.value("data");
    p.event("settings_changed", {{"filename", filename}});
    return sh::save_settings_file(cache, config_root, filename, data);
  });

  // Categories.
  ops.add({"load_categories_config"}, [](auto& p) { return sh::load_categories_config(p.texts("inputs_paths")); });
  ops.add({"save_categories_config"},
          [](auto& p) { return sh::save_categories_config(p.req("config", sh::categories_from_json)); });
  ops.add({"detect_categories", ChangesNothing}, [](auto& p) { return sh::detect_categories(p.texts("inputs_paths")); });

  // Application cache.
  ops.add({"cache_get", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto& cache = p.template state<sh::AppCache>();
    return sh::cache_get(cache, p.text("key"));
  });
  ops.add({"cache_set", Run::Serial, Offered::Both}, [](auto& p) {
    auto& cache = p.template state<sh::AppCache>();
    auto key = p.text("key");
    auto value = p.text("value");
    p.event("cache_updated", {{"key", key}});
    return sh::cache_set(cache, key, value);
  });
  ops.add({"cache_delete", Run::Serial, Offered::Both}, [](auto& p) {
    auto& cache = p.template state<sh::AppCache>();
    auto key = p.text("key");
    p.event("cache_deleted", {{"key", key}});
    return sh::cache_delete(cache, key);
  });
  ops.add({"cache_clear", Run::Serial, Offered::Both}, [](auto& p) {
    auto& cache = p.template state<sh::AppCache>();
    p.event("cache_cleared", nlohmann::json::object());
    return sh::cache_clear(cache);
  });

  // Path checks.
  ops.add({"validate_path", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) { return util::validate_path(p.text("path")); });
  ops.add({"check_file_exists", ChangesNothing}, [](auto& p) { return util::check_file_exists(p.text("path")); });
}
