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

// The arguments of one shell call, read by name. A missing or mistyped argument throws
// dispatch::ArgFailure with the text the page shows.
class ShellArgs {
 public:
  explicit ShellArgs(const dispatch::Payload& payload) : all_(payload.json() ? *payload.json() : none()) {}

  // The arguments as the page sent them.
  const json& all() const { return all_; }
  // The member `key`, null included; nullptr when absent (or the arguments are no object).
  const json* present(const char* key) const {
    if (!all_.is_object()) return nullptr;
    auto it = all_.find(key);
    return it == all_.end() ? nullptr : &*it;
  }
  std::string text(const char* key) const {
    const json* v = present(key);
    if (!v || v->is_null()) fail(key, "manquant");
    if (!v->is_string()) fail(key, ": texte attendu");
    return v->get<std::string>();
  }
  // A text when the member is one, else nothing.
  std::optional<std::string> opt_text(const char* key) const {
    const json* v = present(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }
  bool flag(const char* key) const {
    const json* v = present(key);
    if (!v || !v->is_boolean()) fail(key, ": booléen attendu");
    return v->get<bool>();
  }
  // An optional object of texts.
  std::map<std::string, std::string> opt_texts_by_key(const char* key) const {
    std::map<std::string, std::string> out;
    const json* v = present(key);
    if (!v) return out;
    if (!v->is_object()) fail(key, ": objet attendu");
    for (const auto& [k, e] : v->items()) {
      if (!e.is_string()) fail(key, ": la valeur de « " + k + " » doit être un texte");
      out[k] = e.get<std::string>();
    }
    return out;
  }
  // An optional list of texts.
  std::vector<std::string> opt_texts(const char* key) const {
    std::vector<std::string> out;
    const json* v = present(key);
    if (!v) return out;
    if (!v->is_array()) fail(key, ": liste attendue");
    for (const auto& e : *v) {
      if (!e.is_string()) fail(key, ": liste de textes attendue");
      out.push_back(e.get<std::string>());
    }
    return out;
  }

 private:
  static const json& none() {
    static const json n;
    return n;
  }
  [[noreturn]] static void fail(const char* key, const std::string& what) {
    throw dispatch::ArgFailure{std::string("Argument `") + key + "` " + what};
  }
  const json& all_;
};

// One shell call from `R(ShellArgs&)`: what it returns is answered as a command's result is.
template <class F>
dispatch::Adapter shell_adapter(F f) {
  return [f = std::move(f)](dispatch::Call& call, base::AppHandle&) mutable {
    Answer answer;
    try {
      ShellArgs args(call.payload);
      if constexpr (std::is_void_v<std::invoke_result_t<F&, ShellArgs&>>) {
        f(args);
        answer = Answer::success(nullptr);
      } else {
        answer = dispatch::result_answer(f(args));
      }
    } catch (const dispatch::ArgFailure& e) {
      answer = Answer::error(e.text);
    } catch (const std::exception& e) {
      answer = Answer::error(e.what());
    }
    call.resolve(std::move(answer));
  };
}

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
  // A call that runs on the application's threads is queued here, on the caller's thread, and
  // counted from then on: the destructor waits for it even while it still waits for a thread.
  auto add = [this, &table](std::string name, Lane lane, auto f) {
    auto adapter = shell_adapter(std::move(f));
    if (lane == Lane::Caller) {
      table.add_command({"plugin:" + name, dispatch::Kind::Async, std::move(adapter), Lane::Caller});
      return;
    }
    const bool waiting = lane == Lane::Waiting;
    auto queued = [this, adapter = std::move(adapter), waiting](dispatch::Call& call, base::AppHandle& app) {
      run_task([adapter, call = std::move(call), &app]() mutable { adapter(call, app); }, waiting);
    };
    table.add_command({"plugin:" + name, dispatch::Kind::Async, std::move(queued), Lane::Caller});
  };
  const Lane now = Lane::Caller;

  // App info, host, echo.
  add("app|version", now, [](ShellArgs&) { return std::string(build::kVersion); });
  add("app|name", now, [](ShellArgs&) { return std::string(build::kProductName); });
  add("app|identifier", now, [](ShellArgs&) { return std::string(build::kIdentifier); });
  add("app|echo", now, [](ShellArgs& a) { return a.all(); });
  add("host|kind", now, [this](ShellArgs&) { return options_.host_kind; });

  // The application's folders: its per-user data folder (where the workspace lives by default)
  // and the user's home folder.
  add("path|app_local_data_dir", now, [](ShellArgs&) { return data_dir().string(); });
  add("path|home_dir", now, [](ShellArgs&) -> std::expected<std::string, std::string> {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::unexpected("Dossier personnel introuvable");
    return std::string(home);
  });

  // The window's close guard (see PluginOptions).
  add("window|set_close_guard", now, [this](ShellArgs& a) {
    const bool enabled = a.flag("enabled");
    if (options_.set_close_guard) options_.set_close_guard(enabled);
  });
  add("window|close", now, [this](ShellArgs&) {
    if (options_.close_window) options_.close_window();
  });
  add("window|show", now, [this](ShellArgs&) {
    if (options_.show_window) options_.show_window();
  });
  add("window|drawn", now, [this](ShellArgs&) {
    if (options_.first_screen_drawn) options_.first_screen_drawn();
  });

  // Events from the page: emitted from the runtime to every front end and internal listener.
  add("event|emit", Lane::Runtime, [this](ShellArgs& a) -> std::expected<void, std::string> {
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
    add(name, now, [this, key, argv](ShellArgs& a) -> std::expected<void, std::string> {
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
                       now});
  }

  // Scoped file access.
  for (std::string_view op : fs_operations()) {
    add("fs|" + std::string(op), Lane::Runtime,
        [this, op = std::string(op)](ShellArgs& a) { return fs_call(op, a.all(), fs_scope_roots(app_)); });
  }

  // Process control: only restart is offered.
  add("process|restart", now, [this](ShellArgs&) -> std::expected<void, std::string> {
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
  add("updater|configured", now, [this](ShellArgs&) { return options_.updater.enabled(); });
  add("updater|check", Lane::Waiting, [this](ShellArgs&) -> std::expected<json, std::string> {
    auto r = check_update(options_.updater);
    if (!r) return std::unexpected(r.error());
    std::lock_guard lock(update_mutex_);
    last_update_ = *r;
    return *r ? update_json(**r) : json(nullptr);
  });
  add("updater|download_and_install", Lane::Waiting,
      [this](ShellArgs&) -> std::expected<nlohmann::ordered_json, std::string> {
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
  add("log|log", now, [](ShellArgs& a) {
    auto message = a.text("message");
    const std::string level = a.opt_text("level").value_or("info");
    auto lvl = spdlog::level::from_str(level == "warning" ? "warn" : level);
    if (lvl == spdlog::level::off) lvl = spdlog::level::info;
    util::logger("webview")->log(lvl, "{}", message);
  });

  // What the page keeps between starts. "load" answers {exists, values[, warning]}; "write" takes
  // {"set": {key: text}, "remove": [key]}. The page sends one write at a time, so they land in order.
  add("kept|load", Lane::Runtime, [this](ShellArgs&) { return kept_->load(); });
  add("kept|write", Lane::Runtime, [this](ShellArgs& a) {
    auto set = a.opt_texts_by_key("set");
    auto remove = a.opt_texts("remove");
    return kept_->apply(set, remove);
  });

  // "Arrêter": the request the page started under that id ends at once (see request_stops.hpp);
  // true when it was still running.
  add("request|cancel", now, [this](ShellArgs& a) {
    auto id = a.text("requestId");
    auto stops = app_.state().get<base::RequestStops>();
    return stops ? stops->cancel(id) : false;
  });

  // Credentials. The Secret Service is a D-Bus peer that may take its time (or start the keyring).
  auto provider = [](ShellArgs& a) {
    auto p = a.text("provider");
    if (p.empty()) throw dispatch::ArgFailure{"Fournisseur vide"};
    return p;
  };
  add("credentials|get", Lane::Waiting, [this, provider](ShellArgs& a) -> std::expected<json, std::string> {
    auto r = credential_get(options_.credentials_schema, provider(a));
    if (!r) return std::unexpected(r.error());
    return *r ? json(**r) : json(nullptr);
  });
  // null once kept in the Secret Service; the teacher's notice when kept in memory only.
  add("credentials|set", Lane::Waiting, [this, provider](ShellArgs& a) -> std::expected<json, std::string> {
    auto p = provider(a);
    auto key = a.text("key");
    auto kept = credential_set(options_.credentials_schema, p, key);
    if (!kept) return std::unexpected(kept.error());
    return kept->remembered ? json(nullptr) : json(kKeyNotRemembered);
  });
  add("credentials|delete", Lane::Waiting,
      [this, provider](ShellArgs& a) { return credential_delete(options_.credentials_schema, provider(a)); });
}

}  // namespace vz::shell
