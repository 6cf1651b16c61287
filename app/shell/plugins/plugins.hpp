#pragma once
// The shell's own facilities, called by the page under names beginning "plugin:": app info and
// echo, host kind, the application's folders, the window's close guard, opener, native dialogs,
// scoped file access, restart, updater, logging, credentials, the page's "Arrêter" and what the page
// keeps between starts.
//
// They are ordinary entries of the host's command table, declared when the host builds its
// Plugins, so the bridge has one table and one dispatcher:
//
//   vz::dispatch::Registry& table = vz::dispatch::global_registry();
//   vz::modules::register_all(table);            // the program's commands
//   Plugins plugins(app, options, table);        // "plugin:app|version", "plugin:fs|exists", ...
//   Bridge bridge(app, table);
//
// Each call reads its arguments by name; a missing one answers "Argument `K` manquant", one of the
// wrong kind "Argument `K` : texte attendu" (or the kind the call expects). Quick calls answer on
// the thread that hands them over; file access and what the page keeps run on the runtime, the
// credentials and the updater on the threads that wait.
#include "app/dispatch/call.hpp"
#include "app/shell/plugins/page_storage.hpp"
#include "app/shell/plugins/updater.hpp"

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vz::dispatch {
class Registry;
}

namespace vz::base {
class AppHandle;
}

namespace vz::shell {


// Shows a native dialog ("open", "save", "message", "confirm", "ask") and answers through
// the resolver once the user closed it.
using DialogFn = std::function<void(const std::string& kind, const nlohmann::json& args, dispatch::Resolver)>;
using LauncherFn = std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)>;

struct PluginOptions {
  std::string host_kind = "browser";   // "window" | "browser"
  DialogFn dialogs;                    // empty: the page shows its own dialogs
  LauncherFn launcher;                 // empty: the program started detached
  UpdaterOptions updater;              // empty feed or key: updates disabled
  std::string credentials_schema = "zuv.idozuroz.iru.apikey";
  std::vector<std::string> restart_argv;  // argv of the running program
  std::function<void()> before_restart;   // the host releases what exec would leak
  // The window's close guard: while on, closing the window only asks the page (event
  // "window-close-requested"); close_window closes it for real. Empty (the browser host, where
  // the page asks through beforeunload): both calls are accepted and do nothing.
  std::function<void(bool)> set_close_guard;
  std::function<void()> close_window;
  // The page's first screen is ready: the window is shown (empty in the browser host).
  std::function<void()> show_window;
  // The page's first screen is on the screen (its first frame drawn): what the start-up held back
  // may start (empty in the browser host).
  std::function<void()> first_screen_drawn;
  // The file of what the page keeps between starts (empty: page_storage_file()).
  std::filesystem::path page_storage;
};

class Plugins {
 public:
  // Declares the shell's calls in `table` (std::logic_error when one is declared there already).
  // The table's entries use this object: the host keeps it as long as the table serves the page.
  Plugins(base::AppHandle& app, PluginOptions options, dispatch::Registry& table);
  // Waits for the facilities' tasks still queued or running on the application's threads: each
  // reaches these plugins (what the page keeps, the update found), and a program that closes its
  // window while the page's last write waits for a thread must not lose the write or the plugins.
  ~Plugins();
  Plugins(const Plugins&) = delete;
  Plugins& operator=(const Plugins&) = delete;

  // The hosts set the window's own functions once the window exists.
  PluginOptions& options() { return options_; }

 private:
  void declare(dispatch::Registry& table);
  // Runs `task` on the application's runtime, or on its threads that wait on the network
  // (`waiting`), counted for the destructor.
  void run_task(std::function<void()> task, bool waiting = false);

  base::AppHandle& app_;
  PluginOptions options_;
  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  int tasks_ = 0;
  std::mutex update_mutex_;
  std::optional<UpdateInfo> last_update_;
  std::unique_ptr<PageStorage> kept_;
};

}  // namespace vz::shell
