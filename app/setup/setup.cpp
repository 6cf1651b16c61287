#include "app/setup/setup.hpp"

#include <memory>

#include "app/commands/shared/app_cache.hpp"
#include "app/commands/shared/platform.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/scaffolding.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/commands/shared/sharing_cache.hpp"
#include "app/commands/shared/startup_tasks.hpp"
#include "app/commands/shared/sweep.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/base/request_stops.hpp"
#include "app/ws/server.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"

namespace fs = std::filesystem;

namespace vz::setup {

void setup_app(base::AppHandle& app, const SetupOptions& options) {
  auto log = util::logger("va_vodaze");

  // 1. Where the default models, pictures and LaTeX packages are.
  if (!app.resource_dir().empty()) shared::set_app_resource_dir(app.resource_dir());

  // 2-4. The start-up root: ZRGEN_ROOT, else in the application folder (the per-user data folder),
  // else in the profile folder.
  fs::path root;
  if (auto resolved = shared::resolve_startup_root()) {
    root = *resolved;
  } else if (auto home = shared::profile_folder()) {
    root = *home / shared::kRootFolderName;
  } else {
    root = fs::path(shared::kRootFolderName);
  }
  log->info("Racine .zrgen active : {}", util::utf8_lossy(root.native()));
  shared::set_active_root(root);

  // 5. Folders, settings documents and default resources; a failure does not stop start-up.
  // A root this start makes is noted: the page still asks the new user where the data go.
  shared::note_root_created_at_startup(shared::looks_like_workspace_root(root) ? std::nullopt : std::optional(root));
  std::error_code abs_ec;
  const fs::path config = fs::absolute(root / "config", abs_ec);
  if (auto r = shared::create_default_config((abs_ec ? root / "config" : config).native()); !r) {
    log->warn("Scaffolding de la racine .zrgen echoue : {}", r.error());
  }
  if (options.start_background) {
    shared::run_root_tasks(root, options.start_background);
  } else {
    shared::run_root_tasks(root, [&app](std::function<void()> job) { app.spawn(std::move(job)); });
  }
  // Temporaries that an interrupted write of an earlier run left in the workspace and the program's
  // own folder, removed on the pool: the window does not wait. A quarter of an hour keeps the writes
  // of another instance, running now, out of reach. The workspace the page then makes active is
  // swept too (set_zrgen_root).
  auto spawn = [&app](std::function<void()> job) { app.spawn(std::move(job)); };
  shared::sweep_root_once(root, spawn);
  // The program's own folders: the per-user data folder (page storage) and the settings folder
  // (the cache), their own files only (the workspace beneath the data folder is swept above).
  if (auto data = shared::local_data_root()) shared::sweep_folder_once(*data / "vi-zaravu", 1, spawn);
  shared::sweep_folder_once(shared::app_cache_path().parent_path(), 2, spawn);
  shared::sweep_working_folders(spawn);

  // 6. Managed state, registered before the WebSocket server starts so that no method it serves
  // can find one of them missing.
  app.state().manage(std::shared_ptr<shared::AppCache>(shared::load_app_cache()));
  app.state().manage(std::make_shared<shared::SettingsCache>());
  app.state().manage(std::make_shared<shared::SharingCache>());
  app.state().manage(std::make_shared<base::RequestStops>());

  // 7. The WebSocket server; its handle is managed state only when it started.
  if (auto ws = ws::start_ws_server(app)) {
    app.state().manage(*ws);
    log->info("WebSocket server started on port {}", (*ws)->port);
  } else {
    log->error("Failed to start WebSocket server: {}", ws.error());
  }
}

}  // namespace vz::setup
