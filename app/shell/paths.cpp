/*
 * Derives the application's folders from the environment anew at each call and builds from them
 * the root lists that bound file access and previews; only find_resource_dir looks at the disk.
 */
#include "app/shell/paths.hpp"

#include "app/base/app_handle.hpp"

#include <cstdlib>

namespace vz::shell {

namespace {
// Unset, empty and relative values of `var` are treated alike: with XDG_CONFIG_HOME=cfg and
// HOME=/home/a, config_dir() gives /home/a/.config/vi-zaravu. Without HOME the result depends on
// the current directory.
std::filesystem::path xdg(const char* var, const char* home_rel) {
  if (const char* v = std::getenv(var); v && *v && std::filesystem::path(v).is_absolute()) return v;
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / home_rel;
  return std::filesystem::path(".") / home_rel;
}
}  // namespace

std::filesystem::path config_dir() { return xdg("XDG_CONFIG_HOME", ".config") / "vi-zaravu"; }
std::filesystem::path data_dir() { return xdg("XDG_DATA_HOME", ".local/share") / "vi-zaravu"; }
std::filesystem::path webview_dir() { return data_dir() / "webview"; }
std::filesystem::path updates_dir() { return data_dir() / "updates"; }

std::vector<std::filesystem::path> fs_scope_roots(const base::AppHandle& app) {
  return {app.workspace_root(), config_dir(), data_dir()};
}

std::vector<std::filesystem::path> preview_roots(const base::AppHandle& app) {
  return {app.workspace_root()};
}

std::filesystem::path find_resource_dir(const std::filesystem::path& executable,
                                        const std::filesystem::path& fallback) {
  // With an error code, a candidate that cannot be examined counts as absent instead of throwing.
  // For /usr/bin/app the candidates are /usr/bin/share/vizaravu, then /usr/share/vizaravu.
  std::error_code ec;
  auto dir = executable.parent_path();
  for (auto candidate : {dir / "share" / "vizaravu", dir.parent_path() / "share" / "vizaravu"})
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  return fallback;
}

}  // namespace vz::shell
