/*
 * Works out the user's and the program's folders from environment variables and the Linux /proc
 * link, giving no value when these do not help. The application folder can be overridden for the
 * whole process, through state guarded by one mutex.
 */
#include "app/commands/shared/platform.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace vz::shared {
namespace {

std::mutex g_exe_mutex;
// Kept apart from the path because an override may itself be empty: application_folder then
// answers none instead of falling back to the data folder.
bool g_exe_overridden = false;
std::optional<std::filesystem::path> g_exe_override;

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to an empty text counts as unset.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() { return env_path("HOME"); }

std::optional<std::filesystem::path> roaming_data_folder() {
  // XDG rules: a relative XDG_CONFIG_HOME is ignored.
  if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return xdg;
  if (auto home = profile_folder()) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> local_data_root() {
  // A relative value is passed over here too: with HOME=/home/u the answer is then
  // /home/u/.local/share.
  if (auto xdg = env_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) return xdg;
  if (auto home = profile_folder()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> application_folder() {
  {
    std::lock_guard lock(g_exe_mutex);
    if (g_exe_overridden) return g_exe_override;
  }
  if (auto data = local_data_root()) return *data / "vi-zaravu";
  return std::nullopt;
}

void override_application_folder(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(g_exe_mutex);
  g_exe_overridden = true;
  g_exe_override = std::move(path);
}

void clear_application_folder_override() {
  std::lock_guard lock(g_exe_mutex);
  g_exe_overridden = false;
  g_exe_override.reset();
}

}  // namespace vz::shared
