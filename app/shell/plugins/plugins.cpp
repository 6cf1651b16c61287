#include "app/shell/plugins/plugins.hpp"

#include "app/dispatch/registry.hpp"
#include "app/shell/app_handle.hpp"
#include "app/shell/build_config.hpp"
#include "app/shell/paths.hpp"
#include "app/shell/plugins/credentials.hpp"
#include "app/shell/plugins/fs.hpp"
#include "app/shell/plugins/opener.hpp"
#include "app/shell/request_stops.hpp"
#include "core/util/log.hpp"
#include "core/util/process.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vz::shell {

using dispatch::Answer;
using nlohmann::json;

std::expected<std::string, std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::unexpected(std::string("Argument `") + key + "` manquant");
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::unexpected(std::string("Argument `") + key + "` manquant");
  if (!it->is_string()) return std::unexpected(std::string("Argument `") + key + "` : texte attendu");
  return it->get<std::string>();
}

namespace {

template <class T>
Answer to_answer(const std::expected<T, std::string>& r) {
  if (!r) return Answer::error(r.error());
  if constexpr (std::is_void_v<T>) return Answer::success(nullptr);
  else return Answer::success(json(*r));
}

json update_json(const UpdateInfo& u) { return {{"version", u.version}, {"notes", u.notes}, {"date", u.date}}; }

}  // namespace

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

Plugins::Plugins(AppHandle& app, PluginOptions options) : app_(app), options_(std::move(options)) {
  if (!options_.launcher)
    options_.launcher = [](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      if (argv.empty()) return std::unexpected("commande vide");
      return util::launch_detached(argv[0], {argv.begin() + 1, argv.end()});
    };
  if (!options_.command_known)
    options_.command_known = [](const std::string& name) { return dispatch::global_registry().find(name) != nullptr; };
  kept_ = std::make_unique<PageStorage>(options_.page_storage.empty() ? page_storage_file() : options_.page_storage);
}

bool Plugins::invoke(const std::string& name, const json& args, const dispatch::Resolver& resolve) {
  constexpr std::string_view prefix = "plugin:";
  if (name.rfind(prefix, 0) != 0) return false;
  const std::string n = name.substr(prefix.size());

  // App info, host, echo.
  if (n == "app|version") return resolve(Answer::success(std::string(build::kVersion))), true;
  if (n == "app|name") return resolve(Answer::success(std::string(build::kProductName))), true;
  if (n == "app|identifier") return resolve(Answer::success(std::string(build::kIdentifier))), true;
  if (n == "app|echo") return resolve(Answer::success(args)), true;
  if (n == "host|kind") return resolve(Answer::success(options_.host_kind)), true;

  // Which of the given back-end commands this build offers: {"names": [...]} -> {name: bool}.
  // Lets the page disable a step whose subsystem is not there yet instead of failing on it.
  if (n == "app|has_commands") {
    auto it = args.is_object() ? args.find("names") : args.end();
    if (it == args.end() || !it->is_array()) return resolve(Answer::error("Argument `names` : liste attendue")), true;
    json out = json::object();
    for (const auto& v : *it) {
      if (!v.is_string()) return resolve(Answer::error("Argument `names` : liste de textes attendue")), true;
      out[v.get<std::string>()] = options_.command_known(v.get<std::string>());
    }
    return resolve(Answer::success(out)), true;
  }

  // The application's folders: its per-user data folder (where the workspace lives by default)
  // and the user's home folder.
  if (n == "path|app_local_data_dir") return resolve(Answer::success(data_dir().string())), true;
  if (n == "path|home_dir") {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return resolve(Answer::error("Dossier personnel introuvable")), true;
    return resolve(Answer::success(std::string(home))), true;
  }

  // The window's close guard (see PluginOptions).
  if (n == "window|set_close_guard") {
    auto it = args.is_object() ? args.find("enabled") : args.end();
    if (it == args.end() || !it->is_boolean()) return resolve(Answer::error("Argument `enabled` : booléen attendu")), true;
    if (options_.set_close_guard) options_.set_close_guard(it->get<bool>());
    return resolve(Answer::success(nullptr)), true;
  }
  if (n == "window|close") {
    if (options_.close_window) options_.close_window();
    return resolve(Answer::success(nullptr)), true;
  }
  if (n == "window|show") {
    if (options_.show_window) options_.show_window();
    return resolve(Answer::success(nullptr)), true;
  }

  // Events from the page: emitted from the runtime to every front end and internal listener.
  if (n == "event|emit") {
    auto event = text_arg(args, "event");
    if (!event) return resolve(Answer::error(event.error())), true;
    if (event->empty()) return resolve(Answer::error("Nom d'événement vide")), true;
    json payload = args.contains("payload") ? args["payload"] : json(nullptr);
    run_task([this, e = *event, payload, resolve] {
      app_.emit(e, payload);
      resolve(Answer::success(nullptr));
    });
    return true;
  }

  // Opener.
  if (n == "opener|open_url" || n == "opener|open_path" || n == "opener|reveal") {
    auto arg = text_arg(args, n == "opener|open_url" ? "url" : "path");
    if (!arg) return resolve(Answer::error(arg.error())), true;
    auto argv = n == "opener|open_url" ? open_url_argv(*arg)
                : n == "opener|open_path" ? open_path_argv(*arg) : reveal_argv(*arg);
    if (!argv) return resolve(Answer::error(argv.error())), true;
    resolve(to_answer(options_.launcher(*argv)));
    return true;
  }

  // Native dialogs.
  if (n.rfind("dialog|", 0) == 0) {
    std::string kind = n.substr(7);
    if (kind != "open" && kind != "save" && kind != "message" && kind != "confirm" && kind != "ask") return false;
    if (!options_.dialogs) {
      resolve(Answer::error("Dialogues natifs indisponibles dans ce mode d'affichage"));
      return true;
    }
    options_.dialogs(kind, args.is_object() ? args : json::object(), resolve);
    return true;
  }

  // Scoped file access.
  if (n.rfind("fs|", 0) == 0) {
    std::string op = n.substr(3);
    run_task([this, op, args, resolve] { resolve(to_answer(fs_call(op, args, fs_scope_roots(app_)))); });
    return true;
  }

  // Process control: only restart is offered.
  if (n == "process|restart") {
    if (options_.before_restart) options_.before_restart();
    std::vector<std::string> argv = options_.restart_argv;
    if (argv.empty()) argv.push_back("vizaravu");
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv("/proc/self/exe", cargv.data());
    resolve(Answer::error(std::string("Redémarrage impossible : ") + std::strerror(errno)));
    return true;
  }

  // Updater. Without a feed address or a public key (build settings) updates are not configured:
  // the page says so rather than "up to date".
  if (n == "updater|configured") return resolve(Answer::success(options_.updater.enabled())), true;
  if (n == "updater|check") {
    run_task([this, resolve] {  // the update feed may be slow: never on the runtime
      auto r = check_update(options_.updater);
      if (!r) return resolve(Answer::error(r.error()));
      std::lock_guard lock(update_mutex_);
      last_update_ = *r;
      resolve(Answer::success(*r ? update_json(**r) : json(nullptr)));
    }, /*waiting=*/true);
    return true;
  }
  if (n == "updater|download_and_install") {
    run_task([this, resolve] {
      std::optional<UpdateInfo> update;
      {
        std::lock_guard lock(update_mutex_);
        update = last_update_;
      }
      if (!update) {
        auto r = check_update(options_.updater);
        if (!r) return resolve(Answer::error(r.error()));
        update = *r;
      }
      if (!update) return resolve(Answer::error("Aucune mise à jour disponible"));
      auto progress = [this](std::size_t done, std::size_t total) {
        app_.emit("plugin:updater|progress", {{"downloaded", done}, {"total", total}});
      };
      auto staged = download_and_install(options_.updater, *update, progress);
      if (!staged) return resolve(Answer::error(staged.error()));
      resolve(Answer::success({{"version", update->version}, {"path", staged->string()}}));
    }, /*waiting=*/true);
    return true;
  }

  // Logging of the page's records.
  if (n == "log|log") {
    auto msg = text_arg(args, "message");
    if (!msg) return resolve(Answer::error(msg.error())), true;
    std::string level = args.is_object() && args.contains("level") && args["level"].is_string()
                            ? args["level"].get<std::string>() : "info";
    auto lvl = spdlog::level::from_str(level == "warning" ? "warn" : level);
    if (lvl == spdlog::level::off) lvl = spdlog::level::info;
    util::logger("webview")->log(lvl, "{}", *msg);
    resolve(Answer::success(nullptr));
    return true;
  }

  // What the page keeps between starts. "load" answers {exists, values[, warning]}; "write" takes
  // {"set": {key: text}, "remove": [key]}. The page sends one write at a time, so they land in order.
  if (n == "kept|load") {
    run_task([this, resolve] { resolve(Answer::success(kept_->load())); });
    return true;
  }
  if (n == "kept|write") {
    std::map<std::string, std::string> set;
    std::vector<std::string> remove;
    if (args.is_object() && args.contains("set")) {
      const json& s = args["set"];
      if (!s.is_object()) return resolve(Answer::error("Argument `set` : objet attendu")), true;
      for (const auto& [k, v] : s.items()) {
        if (!v.is_string()) return resolve(Answer::error("Argument `set` : la valeur de « " + k + " » doit être un texte")), true;
        set[k] = v.get<std::string>();
      }
    }
    if (args.is_object() && args.contains("remove")) {
      const json& r = args["remove"];
      if (!r.is_array()) return resolve(Answer::error("Argument `remove` : liste attendue")), true;
      for (const auto& k : r) {
        if (!k.is_string()) return resolve(Answer::error("Argument `remove` : liste de textes attendue")), true;
        remove.push_back(k.get<std::string>());
      }
    }
    run_task([this, set = std::move(set), remove = std::move(remove), resolve] {
      resolve(to_answer(kept_->apply(set, remove)));
    });
    return true;
  }

  // "Arrêter": the request the page started under that id ends at once (see request_stops.hpp);
  // true when it was still running.
  if (n == "request|cancel") {
    auto id = text_arg(args, "requestId");
    if (!id) return resolve(Answer::error(id.error())), true;
    auto stops = app_.state().get<RequestStops>();
    return resolve(Answer::success(stops ? stops->cancel(*id) : false)), true;
  }

  // Credentials.
  if (n == "credentials|get" || n == "credentials|set" || n == "credentials|delete") {
    auto provider = text_arg(args, "provider");
    if (!provider) return resolve(Answer::error(provider.error())), true;
    if (provider->empty()) return resolve(Answer::error("Fournisseur vide")), true;
    std::optional<std::string> key;
    if (n == "credentials|set") {
      auto k = text_arg(args, "key");
      if (!k) return resolve(Answer::error(k.error())), true;
      key = *k;
    }
    std::string schema = options_.credentials_schema;
    // The Secret Service is a D-Bus peer that may take its time (or start the keyring).
    run_task([n, schema, p = *provider, key, resolve] {
      if (n == "credentials|get") {
        auto r = credential_get(schema, p);
        if (!r) return resolve(Answer::error(r.error()));
        resolve(Answer::success(*r ? json(**r) : json(nullptr)));
      } else if (n == "credentials|set") {
        // null once kept in the Secret Service; the teacher's notice when kept in memory only.
        auto kept = credential_set(schema, p, *key);
        if (!kept) return resolve(Answer::error(kept.error()));
        resolve(Answer::success(kept->remembered ? json(nullptr) : json(kKeyNotRemembered)));
      } else {
        resolve(to_answer(credential_delete(schema, p)));
      }
    }, /*waiting=*/true);
    return true;
  }
  return false;
}

}  // namespace vz::shell
