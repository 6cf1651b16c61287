#include "app/shell/plugins/plugins.hpp"

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/shell/build_config.hpp"
#include "app/shell/paths.hpp"
#include "app/shell/plugins/credentials.hpp"
#include "app/shell/plugins/fs.hpp"
#include "app/shell/plugins/opener.hpp"
#include "app/base/request_stops.hpp"
#include "core/util/log.hpp"
#include "core/util/process.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>

namespace vz::shell {

using dispatch::Answer;
using dispatch::Lane;
using nlohmann::json;

namespace {

using dispatch::Args;

// The readers of the shell's two records, refused in the shell's words (dispatch::shell_arg_failure
// puts "Argument `K` : " before them).
std::expected<std::map<std::string, std::string>, std::string> texts_by_key(const json& v) {
  if (!v.is_object()) return std::unexpected(std::string("objet attendu"));
  std::map<std::string, std::string> out;
  for (const auto& [k, e] : v.items()) {
    if (!e.is_string()) return std::unexpected("la valeur de « " + k + " » doit être un texte");
    out[k] = e.get<std::string>();
  }
  return out;
}
std::expected<std::vector<std::string>, std::string> text_list(const json& v) {
  if (!v.is_array()) return std::unexpected(std::string("liste attendue"));
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::unexpected(std::string("liste de textes attendue"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

// A flag the call needs: absent, null or not a boolean, it is refused the same way
// ("Argument `K` : booléen attendu").
bool needed_flag(Args& a, const char* key) {
  if (auto v = a.opt<bool>(key)) return *v;
  throw dispatch::ArgFailure{
      dispatch::shell_arg_failure(key, {dispatch::ArgProblem::Invalid, dispatch::invalid_type(json(nullptr), "a boolean")})};
}

// Where a shell call runs: on the thread that hands it over (quick calls), on the runtime, or on
// the threads that wait (the Secret Service, the update feed).
enum class Where { Now, Runtime, Waiting };

// One row of the shell's calls: its name under "plugin:" and where it runs.
struct ShellCall {
  std::string name;
  Where where = Where::Now;
};

json update_json(const UpdateInfo& u) { return {{"version", u.version}, {"notes", u.notes}, {"date", u.date}}; }

using ArgvFn = std::expected<std::vector<std::string>, std::string> (*)(const std::string&);

}  // namespace

Plugins::Plugins(base::AppHandle& app, PluginOptions options, dispatch::Registry& table)
    : app_(app), options_(std::move(options)) {
  if (!options_.launcher)
    options_.launcher = [](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      if (argv.empty()) return std::unexpected("commande vide");
      return util::launch_detached(argv[0], {argv.begin() + 1, argv.end()});
    };
  kept_ = std::make_unique<PageStorage>(options_.page_storage.empty() ? page_storage_file() : options_.page_storage);
  declare(table);
}

void Plugins::run_task(std::function<void()> task, bool waiting) {
  {
    std::lock_guard lock(tasks_mutex_);
    ++tasks_;
  }
  // Counted down however the task ends.
  struct Done {
    Plugins* self;
    ~Done() {
      std::lock_guard lock(self->tasks_mutex_);
      if (--self->tasks_ == 0) self->tasks_done_.notify_all();
    }
  };
  auto counted = [this, task = std::move(task)] {
    Done done{this};
    task();
  };
  if (waiting) app_.spawn_waiting(std::move(counted));
  else app_.spawn(std::move(counted));
}

Plugins::~Plugins() {
  std::unique_lock lock(tasks_mutex_);
  tasks_done_.wait(lock, [this] { return tasks_ == 0; });
}

void Plugins::declare(dispatch::Registry& table) {
  // Each call reads its arguments with the one reader, in the shell's wording, and answers what it
  // returns as a command does. A call that runs on the application's threads is queued here, on
  // the caller's thread, and counted from then on: the destructor waits for it even while it still
  // waits for a thread.
  auto add = [this, &table](ShellCall row, auto f) {
    auto adapter = dispatch::make_adapter(std::move(f), dispatch::ArgForm::Shell);
    if (row.where != Where::Now) {
      const bool waiting = row.where == Where::Waiting;
      adapter = [this, adapter = std::move(adapter), waiting](dispatch::Call& call, base::AppHandle& app) {
        run_task([adapter, call = std::move(call), &app]() mutable { adapter(call, app); }, waiting);
      };
    }
    table.add_command({"plugin:" + row.name, dispatch::Kind::Async, std::move(adapter), Lane::Caller});
  };
  constexpr Where now = Where::Now;

  // App info, host, echo.
  add({"app|version", now}, [](Args&) { return std::string(build::kVersion); });
  add({"app|name", now}, [](Args&) { return std::string(build::kProductName); });
  add({"app|identifier", now}, [](Args&) { return std::string(build::kIdentifier); });
  add({"app|echo", now}, [](Args& a) { return a.all(); });
  add({"host|kind", now}, [this](Args&) { return options_.host_kind; });

  // The application's folders: its per-user data folder (where the workspace lives by default)
  // and the user's home folder.
  add({"path|app_local_data_dir", now}, [](Args&) { return data_dir().string(); });
  add({"path|home_dir", now}, [](Args&) -> std::expected<std::string, std::string> {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::unexpected("Dossier personnel introuvable");
    return std::string(home);
  });

  // The window's close guard (see PluginOptions).
  add({"window|set_close_guard", now}, [this](Args& a) {
    const bool enabled = needed_flag(a, "enabled");
    if (options_.set_close_guard) options_.set_close_guard(enabled);
  });
  add({"window|close", now}, [this](Args&) {
    if (options_.close_window) options_.close_window();
  });
  add({"window|show", now}, [this](Args&) {
    if (options_.show_window) options_.show_window();
  });
  add({"window|drawn", now}, [this](Args&) {
    if (options_.first_screen_drawn) options_.first_screen_drawn();
  });

  // Events from the page: emitted from the runtime to every front end and internal listener.
  add({"event|emit", Where::Runtime}, [this](Args& a) -> std::expected<void, std::string> {
    auto event = a.text("event");
    if (event.empty()) return std::unexpected("Nom d'événement vide");
    const json* payload = a.present("payload");
    app_.emit(event, payload ? *payload : json(nullptr));
    return {};
  });

  // Opener.
  for (auto [name, key, argv] : {std::tuple<const char*, const char*, ArgvFn>{"opener|open_url", "url", open_url_argv},
                                 {"opener|open_path", "path", open_path_argv},
                                 {"opener|reveal", "path", reveal_argv}}) {
    add({name, now}, [this, key, argv](Args& a) -> std::expected<void, std::string> {
      auto command = argv(a.text(key));
      if (!command) return std::unexpected(command.error());
      return options_.launcher(*command);
    });
  }

  // Native dialogs, answered once the user closed them.
  for (std::string kind : {"open", "save", "message", "confirm", "ask"}) {
    table.add_command({"plugin:dialog|" + kind, dispatch::Kind::Async,
                       [this, kind](dispatch::Call& call, base::AppHandle&) {
                         if (!options_.dialogs)
                           return call.resolve(Answer::error("Dialogues natifs indisponibles dans ce mode d'affichage"));
                         const json* args = call.payload.json();
                         options_.dialogs(kind, args && args->is_object() ? *args : json::object(), call.resolve);
                       },
                       Lane::Caller});
  }

  // Scoped file access.
  for (std::string_view op : fs_operations()) {
    add({"fs|" + std::string(op), Where::Runtime},
        [this, op = std::string(op)](Args& a) { return fs_call(op, a.all(), fs_scope_roots(app_)); });
  }

  // Process control: only restart is offered.
  add({"process|restart", now}, [this](Args&) -> std::expected<void, std::string> {
    if (options_.before_restart) options_.before_restart();
    std::vector<std::string> argv = options_.restart_argv;
    if (argv.empty()) argv.push_back("vizaravu");
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv("/proc/self/exe", cargv.data());
    return std::unexpected(std::string("Redémarrage impossible : ") + std::strerror(errno));
  });

  // Updater. Without a feed address or a public key (build settings) updates are not configured:
  // the page says so rather than "up to date". The update feed may be slow: never on the runtime.
  add({"updater|configured", now}, [this](Args&) { return options_.updater.enabled(); });
  add({"updater|check", Where::Waiting}, [this](Args&) -> std::expected<json, std::string> {
    auto r = check_update(options_.updater);
    if (!r) return std::unexpected(r.error());
    std::lock_guard lock(update_mutex_);
    last_update_ = *r;
    return *r ? update_json(**r) : json(nullptr);
  });
  add({"updater|download_and_install", Where::Waiting},
      [this](Args&) -> std::expected<nlohmann::ordered_json, std::string> {
        std::optional<UpdateInfo> update;
        {
          std::lock_guard lock(update_mutex_);
          update = last_update_;
        }
        if (!update) {
          auto r = check_update(options_.updater);
          if (!r) return std::unexpected(r.error());
          update = *r;
        }
        if (!update) return std::unexpected("Aucune mise à jour disponible");
        auto progress = [this](std::size_t done, std::size_t total) {
          app_.emit("plugin:updater|progress", {{"downloaded", done}, {"total", total}});
        };
        auto staged = download_and_install(options_.updater, *update, progress);
        if (!staged) return std::unexpected(staged.error());
        return nlohmann::ordered_json{{"version", update->version}, {"path", staged->string()}};
      });

  // Logging of the page's records.
  add({"log|log", now}, [](Args& a) {
    auto message = a.text("message");
    // A level that is not a text is the default one.
    const std::string level = dispatch::value_or<std::string>(a.all(), "level", "info");
    auto lvl = spdlog::level::from_str(level == "warning" ? "warn" : level);
    if (lvl == spdlog::level::off) lvl = spdlog::level::info;
    util::logger("webview")->log(lvl, "{}", message);
  });

  // What the page keeps between starts. "load" answers {exists, values[, warning]}; "write" takes
  // {"set": {key: text}, "remove": [key]}. The page sends one write at a time, so they land in order.
  add({"kept|load", Where::Runtime}, [this](Args&) { return kept_->load(); });
  add({"kept|write", Where::Runtime}, [this](Args& a) {
    auto set = a.opt("set", texts_by_key).value_or(std::map<std::string, std::string>{});
    auto remove = a.opt("remove", text_list).value_or(std::vector<std::string>{});
    return kept_->apply(set, remove);
  });

  // "Arrêter": the request the page started under that id ends at once (see request_stops.hpp);
  // true when it was still running.
  add({"request|cancel", now}, [this](Args& a) {
    auto id = a.text("requestId");
    auto stops = app_.state().get<base::RequestStops>();
    return stops ? stops->cancel(id) : false;
  });

  // Credentials. The Secret Service is a D-Bus peer that may take its time (or start the keyring).
  auto provider = [](Args& a) {
    auto p = a.text("provider");
    if (p.empty()) throw dispatch::ArgFailure{"Fournisseur vide"};
    return p;
  };
  add({"credentials|get", Where::Waiting}, [this, provider](Args& a) -> std::expected<json, std::string> {
    auto r = credential_get(options_.credentials_schema, provider(a));
    if (!r) return std::unexpected(r.error());
    return *r ? json(**r) : json(nullptr);
  });
  // null once kept in the Secret Service; the teacher's notice when kept in memory only.
  add({"credentials|set", Where::Waiting}, [this, provider](Args& a) -> std::expected<json, std::string> {
    auto p = provider(a);
    auto key = a.text("key");
    auto kept = keep_api_key(options_.credentials_schema, p, key);
    if (!kept) return std::unexpected(kept.error());
    return *kept ? json(**kept) : json(nullptr);
  });
  add({"credentials|delete", Where::Waiting},
      [this, provider](Args& a) { return credential_delete(options_.credentials_schema, provider(a)); });
}

}  // namespace vz::shell
