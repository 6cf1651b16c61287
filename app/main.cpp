// VI-Zaravu: builds the shell (command table, plugins, window or browser host), runs the
// setup step once the event loop is ready, and serves until the window closes.
#include "app/dispatch/registry.hpp"
#include "app/setup/setup.hpp"
#include "app/base/app_handle.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/background_hold.hpp"
#include "app/shell/browser_host.hpp"
#include "app/shell/build_config.hpp"
#include "app/shell/paths.hpp"
#include "app/shell/setup_gate.hpp"
#include "app/shell/startup_trace.hpp"
#include "app/shell/plugins/plugins.hpp"
#include "app/shell/window_module.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/util/log.hpp"
#include "core/util/program_end.hpp"
#include "core/util/log_targets.hpp"
#ifdef VZ_HAVE_COMMANDS_SHARED
#include "app/commands/shared/workspace_root.hpp"
#endif
#include "app/commands/resource_studio/resource_studio.hpp"

#include <pthread.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vz::shell;

constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const std::string& reason) {
  std::string line = "Erreur lors du lancement de l'application: " + reason + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(kFatalStatus);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Everything the shell is built from, fixed at build time or read from the environment.
struct ShellConfig {
  std::string host;  // "window" | "browser" | "" (choose)
  std::string dev_url;
  std::uint16_t port = 0;
  std::filesystem::path resource_dir;
  std::vector<std::string> argv;
  std::filesystem::path executable;
  UpdaterOptions updater;
  std::string error;
};

ShellConfig make_config(int argc, char** argv) {
  ShellConfig c;
  c.host = env("VIZARAVU_HOST");
  if (!c.host.empty() && c.host != "window" && c.host != "browser") {
    c.error = "VIZARAVU_HOST doit valoir window ou browser (reçu : " + c.host + ")";
    return c;
  }
  c.dev_url = env("VIZARAVU_DEV_URL");
  if (std::string p = env("VIZARAVU_PORT"); !p.empty()) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (ec != std::errc() || end != p.data() + p.size() || v > 65535) {
      c.error = "VIZARAVU_PORT invalide : " + p;
      return c;
    }
    c.port = static_cast<std::uint16_t>(v);
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) c.executable = exe;
  c.resource_dir = find_resource_dir(ec ? std::filesystem::path() : exe,
                                     std::filesystem::path(VZ_SOURCE_DIR) / "resources");
  for (int i = 0; i < argc; ++i) c.argv.emplace_back(argv[i]);
  c.updater.feed_url = std::string(build::kUpdateFeedUrl);
  c.updater.public_key = std::string(build::kUpdatePublicKey);
  c.updater.current_version = std::string(build::kVersion);
  c.updater.staging_dir = updates_dir();
  return c;
}

// The configuration is built on a start-up thread with an 8 MiB stack, joined at once.
ShellConfig config_on_startup_thread(int argc, char** argv) {
  struct Job {
    int argc;
    char** argv;
    std::optional<ShellConfig> result;
    std::string failure;
  } job{argc, argv, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->result = make_config(j->argc, j->argv);
        } catch (const std::exception& e) {
          j->failure = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("fil de démarrage impossible : ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) fatal(job.failure.empty() ? "configuration impossible" : job.failure);
  return std::move(*job.result);
}

int run(int argc, char** argv) {
  startup_mark("programme lancé");
  vz::util::init_logging(vz::util::default_log_dir());
  ShellConfig config = config_on_startup_thread(argc, argv);
  if (!config.error.empty()) fatal(config.error);

  vz::base::AppHandle app({config.resource_dir});
#ifdef VZ_HAVE_COMMANDS_SHARED
  app.set_workspace_root_provider([] { return vz::shared::workspace_root(); });
#endif
  vz::dispatch::Registry& commands = vz::dispatch::global_registry();
  vz::modules::register_all(commands);
  startup_mark("commandes déclarées");
  // The compressions an earlier run left unfinished (closed right after a batch) are finished now.
  vz::latex::keep_compressions_in(data_dir() / "compressions.json");

  // The window library (and with it GTK and WebKitGTK) is loaded only when a window may be shown.
  const WindowEntry* window_entry = nullptr;
  if (config.host == "window" || (config.host.empty() && display_named())) {
    auto loaded = load_window_library(config.executable);
    if (loaded) {
      window_entry = *loaded;
    } else if (config.host == "window") {
      fatal("fenêtre indisponible : " + loaded.error());
    } else {
      vz::util::logger(vz::log_target::kShell)->warn("window library not loaded, serving to a browser: {}", loaded.error());
    }
  }
  if (window_entry) startup_mark("bibliothèque de la fenêtre chargée");
  bool use_window = window_entry && window_entry->toolkit_available();
  if (use_window) startup_mark("GTK prêt");
  if (config.host == "window" && !use_window) fatal("aucun affichage disponible pour la fenêtre");

  PluginOptions plugin_options;
  plugin_options.host_kind = use_window ? "window" : "browser";
  plugin_options.updater = config.updater;
  plugin_options.restart_argv = config.argv;
  Plugins plugins(app, plugin_options, commands);  // the shell's calls, beside the program's commands
  // The program's set-up runs on a thread of its own, beside the window's start (GTK and the
  // locale are set by now): the main loop, which launches WebKit's processes and serves the page's
  // files, does not wait for it. The page's calls that come before it ends wait for it, in order.
  SetupGate gate([&commands](vz::dispatch::Call call, vz::base::AppHandle& a) {
    return vz::dispatch::invoke_handler(std::move(call), a, commands);
  });
  Bridge bridge(app, gate.handler());
  // In the window, the set-up's background jobs (the font warm-up's LuaLaTeX among them) wait until
  // the page's first screen has been drawn: started when the window is shown, they took the
  // processor from the first frame's drawing. A page that never says so lets them go after
  // kBackgroundCeiling (the window shows itself after a second at most, and draws soon after).
  constexpr std::chrono::milliseconds kBackgroundCeiling{3000};
  const WindowOptions window_defaults;
  std::optional<BackgroundHold> background;
  vz::setup::SetupOptions setup_options;
  if (use_window) {
    background.emplace([&app](BackgroundHold::Job job) { app.spawn(std::move(job)); },
                       kBackgroundCeiling);
    setup_options.start_background = background->starter();
  }
  std::jthread setup([&app, &gate, &setup_options] {
    vz::setup::setup_app(app, setup_options);
    startup_mark("mise en place faite");
    gate.open(app);
  });

  if (use_window) {
    WindowOptions wo = window_defaults;
    wo.dev_url = config.dev_url;
    wo.storage_dir = webview_dir();
    wo.geometry_file = data_dir() / "window.json";
    std::unique_ptr<NativeWindow> opened = window_entry->open(app, bridge, wo);
    NativeWindow& window = *opened;
    plugins.options().dialogs = [&window](const std::string& kind, const nlohmann::json& args,
                                          vz::dispatch::Resolver resolve) { window.dialog(kind, args, std::move(resolve)); };
    // The model import's dialog: one ".tex" file, awaited from the command's task.
    app.state().manage(std::make_shared<vz::resource_studio::ModelFilePicker>(vz::resource_studio::ModelFilePicker{
        [&window]() -> std::expected<std::optional<std::string>, std::string> {
          auto done = std::make_shared<std::promise<vz::dispatch::Answer>>();
          auto answer = done->get_future();
          nlohmann::json args = {{"filters", {{{"name", "Modèle LaTeX"}, {"extensions", {"tex"}}}}}};
          window.dialog("open", args, [done](vz::dispatch::Answer a) { done->set_value(std::move(a)); });
          vz::dispatch::Answer a = answer.get();
          if (!a.ok) return std::unexpected(a.value.is_string() ? a.value.get<std::string>() : a.value.dump());
          if (a.value.is_string()) return std::optional<std::string>(a.value.get<std::string>());
          return std::optional<std::string>{};
        }}));
    plugins.options().set_close_guard = [&window](bool enabled) { window.set_close_guard(enabled); };
    plugins.options().close_window = [&window] { window.close(); };
    plugins.options().show_window = [&window] { window.show(); };
    plugins.options().first_screen_drawn = [&background] { background->release(); };
    int sink = app.listen("", [&window](const std::string& event, const nlohmann::json& payload) {
      window.send(Bridge::event_text(event, payload));
    });
    if (auto ok = window.create(); !ok) fatal(ok.error());
    startup_mark("fenêtre créée");
    window.run({});
    // Closed before its first screen showed: what the set-up held back is left to the next start.
    background->drop();
    // A window closed before the set-up ended: its held calls reach the window before it goes.
    setup.join();
    app.unlisten(sink);
    // The window is closed: the commands still running (whose answers go nowhere now) end before
    // the window, the bridge and the plugins they reach go.
    app.drain();
    // The compressions not ended yet stop at once: the next start finishes them (their journal).
    vz::latex::end_deferred_compressions();
    // The background work of the libraries (the font warm-up) ends while their statics live.
    vz::util::end_program_work();
    return 0;
  }

  BrowserHost host(app, bridge, {config.port, {}});
  if (auto ok = host.start(); !ok) fatal(ok.error());
  int sink = app.listen("", [&host](const std::string& event, const nlohmann::json& payload) {
    host.broadcast(Bridge::event_text(event, payload));
  });
  std::string line = "VIZARAVU_URL=" + host.url() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  host.run({});
  setup.join();
  app.unlisten(sink);
  vz::latex::end_deferred_compressions();  // as after the window
  vz::util::end_program_work();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    fatal(e.what());
  }
}
