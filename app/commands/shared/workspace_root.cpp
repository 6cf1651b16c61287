/*
 * Holds the active workspace root in memory and decides which folders may become it. The path sits
 * in a heap object that store_root creates at the first setting; workspace_root copies it out
 * under a shared lock and, while none is set, falls back to the profile folder, then the current
 * folder. resolve_startup_root proposes a path without making it active, set_active_root stores
 * one unchecked, and set_zrgen_root stores one after its checks. The refusal of ZRGEN_ROOT and the
 * root created at start-up are kept beside it under their own mutexes.
 */
#include "app/commands/shared/workspace_root.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "app/commands/shared/internal.hpp"
#include "app/commands/shared/platform.hpp"
#include "core/json/reader.hpp"
#include "core/util/path_check.hpp"
#include "core/util/log.hpp"
#include "core/util/read_file.hpp"
#include "core/util/random.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"

namespace fs = std::filesystem;

namespace vz::shared {
namespace {

struct ActiveRoot {
  std::shared_mutex mutex;
  fs::path path;
};

// Created once, on the first setting of the root; lives until the process ends.
std::mutex g_holder_mutex;
ActiveRoot* g_holder = nullptr;

// The pointer is used after this lock is released; that works because store_root changes the path
// of an existing holder and does not replace the holder itself.
ActiveRoot* holder() {
  std::lock_guard lock(g_holder_mutex);
  return g_holder;
}

void store_root(fs::path root) {
  ActiveRoot* h = nullptr;
  {
    std::lock_guard lock(g_holder_mutex);
    if (g_holder == nullptr) {
      g_holder = new ActiveRoot{};
      g_holder->path = std::move(root);
      return;
    }
    h = g_holder;
  }
  // Taken after g_holder_mutex is released, so a writer waiting here for readers to finish does
  // not block holder() for others.
  std::unique_lock lock(h->mutex);
  h->path = std::move(root);
}

std::mutex g_created_mutex;
std::optional<fs::path> g_created_at_startup;

void forget_created_root() {
  std::lock_guard lock(g_created_mutex);
  g_created_at_startup.reset();
}

// `p` with a final separator (an empty last component) left out.
fs::path without_trailing_separator(fs::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  // For example "/data/.zrgen/" ends in an empty component and becomes "/data/.zrgen"; "/" has no
  // relative part, which ends the loop and leaves it unchanged.
  return p;
}

// The folder ZRGEN_ROOT names, compared as is_profile_root compares; false when it is not set.
bool is_environment_root(const fs::path& path) {
  const char* env = std::getenv(std::string(kRootEnvVar).c_str());
  if (env == nullptr || *env == '\0') return false;
  const fs::path named(env);
  std::error_code a, b;
  fs::path x = fs::canonical(path, a), y = fs::canonical(named, b);
  if (!a && !b) return x == y;
  return without_trailing_separator(path) == without_trailing_separator(named);
}

std::mutex g_refusal_mutex;
std::optional<std::string> g_startup_refusal;

}  // namespace

std::optional<std::string> startup_root_refusal() {
  std::lock_guard lock(g_refusal_mutex);
  return g_startup_refusal;
}

std::optional<fs::path> resolve_startup_root() {
  {
    std::lock_guard lock(g_refusal_mutex);
    // Cleared first, so a refusal from an earlier call is not reported for this one.
    g_startup_refusal.reset();
  }
  if (const char* env = std::getenv(std::string(kRootEnvVar).c_str()); env != nullptr) {
    fs::path p(env);
    // looks_like_workspace_root would refuse the home folder too, but it answers only false;
    // testing here first lets the reason be logged and kept. A ZRGEN_ROOT that is empty or merely
    // does not look like a root falls through to the application folder without a message.
    if (*env != '\0' && holds_home_folder(p)) {
      // Said, not passed over in silence: the teacher who set the variable learns why it is not used.
      std::string text = std::string(kRootEnvVar) + " (" + util::utf8_lossy(p.native()) + ") est ignoré : " +
                         std::string(kHomeWorkspaceRefusal);
      util::logger("va_vodaze")->warn("{}", text);
      std::lock_guard lock(g_refusal_mutex);
      g_startup_refusal = std::move(text);
    } else if (looks_like_workspace_root(p)) {
      return p;
    }
  }
  if (auto app = application_folder()) return *app / kRootFolderName;
  return std::nullopt;
}

bool holds_home_folder(const fs::path& path) { return util::holds_home_folder(path); }

bool looks_like_workspace_root(const fs::path& path) {
  if (path.empty() || !util::is_folder(path) || holds_home_folder(path)) return false;
  for (const char* sub : {"config", "inputs", "resources"}) {
    if (util::is_folder(path / sub)) return true;
  }
  return false;
}

fs::path workspace_root() {
  if (ActiveRoot* h = holder()) {
    // The copy is made under the lock, so a caller gets the old root or the new one in full while
    // another thread sets it.
    std::shared_lock lock(h->mutex);
    return h->path;
  }
  if (auto home = profile_folder()) return *home / kRootFolderName;
  return fs::path(".") / kRootFolderName;
}

fs::path local_data_folder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return fs::path(".") / kRootFolderName;
  return cwd / kRootFolderName;
}

bool probe_writable(const fs::path& folder) { return util::is_folder(folder) && util::probe_write(folder).has_value(); }

std::string get_zrgen_root() { return util::path_display(workspace_root()); }

std::expected<void, std::string> set_zrgen_root(std::string_view text) {
  std::string_view trimmed = util::trim_ws(text);
  if (trimmed.empty()) return std::unexpected(std::string("Le chemin de la racine est vide."));
  // The system takes paths as C strings, which a NUL byte would cut short: the folder created
  // would not be the one the text names.
  if (auto n = util::check_no_nul(trimmed); !n) return std::unexpected(n.error());
  fs::path p{std::string(trimmed)};
  const std::string shown = util::path_display(p);
  // The profile's own .zrgen is refused as a choice of the page, but a root ZRGEN_ROOT names is the
  // user's own choice, made before the start: it is accepted like any other.
  if (holds_home_folder(p)) return std::unexpected(std::string(kHomeWorkspaceRefusal));
  if (is_profile_root(p) && !is_environment_root(p)) {
    return std::unexpected(std::string(
        "En version installée, l'emplacement des données est fixé à côté de l'application et ne peut pas être "
        "votre dossier personnel."));
  }

  std::error_code ec;
  // status follows links, so a link to a folder counts as existing and goes straight to the folder
  // and write checks.
  const bool exists = fs::exists(fs::status(p, ec));
  if (!exists) {
    std::error_code cec;
    fs::create_directories(p, cec);
    if (cec) return std::unexpected("Impossible de créer le dossier « " + shown + " » : " + detail::error_text(cec));
  }
  if (!util::is_folder(p)) return std::unexpected("« " + shown + " » n'est pas un dossier.");
  if (!probe_writable(p)) return std::unexpected("Le dossier « " + shown + " » n'est pas inscriptible.");
  // Reached only after every check, so a refused text leaves both the active root and the note of
  // the root created at start-up as they were.
  store_root(std::move(p));
  forget_created_root();
  return {};
}

bool is_profile_root(const fs::path& path) {
  auto home = profile_folder();
  if (!home) return false;
  const fs::path fixed = *home / kRootFolderName;
  std::error_code a, b;
  fs::path x = fs::canonical(path, a), y = fs::canonical(fixed, b);
  if (!a && !b) return x == y;
  return without_trailing_separator(path) == without_trailing_separator(fixed);
}

// Unlike set_zrgen_root, this leaves the start-up note in place, since no choice of the user is
// involved.
void set_active_root(fs::path root) { store_root(std::move(root)); }

void note_root_created_at_startup(std::optional<fs::path> root) {
  std::lock_guard lock(g_created_mutex);
  g_created_at_startup = std::move(root);
}

std::optional<fs::path> root_created_at_startup() {
  std::lock_guard lock(g_created_mutex);
  return g_created_at_startup;
}

void reset_active_root_for_tests() {
  forget_created_root();
  std::lock_guard lock(g_holder_mutex);
  // workspace_root and store_root use the holder outside g_holder_mutex, so no other thread may be
  // in them during this call.
  delete g_holder;
  g_holder = nullptr;
}

std::vector<fs::path> workspace_output_folders(const fs::path& root) {
  std::vector<fs::path> out;
  auto text = util::read_regular_file(root / "config" / "settings-paths.json");
  if (!text) return out;
  auto doc = json::parse_value(*text);
  if (!doc || !doc->is_object()) return out;
  for (const char* key : {"zr_path_generated", "zr_planning_base_path"}) {
    auto it = doc->find(key);
    // The type test must come before get_ref, which throws when the value is not a string.
    if (it == doc->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    fs::path named(it->get_ref<const std::string&>());
    // Joined before the check, so the check sees the full path: "out" under /data/.zrgen becomes
    // /data/.zrgen/out.
    if (named.is_relative()) named = root / named;
    if (!util::validate_path_string(named.string())) continue;
    out.push_back(std::move(named));
  }
  return out;
}

}  // namespace vz::shared
