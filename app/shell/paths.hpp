#pragma once
// The application's own folders in their Linux forms.
#include <filesystem>
#include <vector>

namespace vz::base {
class AppHandle;
}

namespace vz::shell {

std::filesystem::path config_dir();    // $XDG_CONFIG_HOME/vi-zaravu (default ~/.config)
std::filesystem::path data_dir();      // $XDG_DATA_HOME/vi-zaravu (default ~/.local/share)
std::filesystem::path webview_dir();   // data_dir()/webview: the window's local storage
std::filesystem::path updates_dir();   // data_dir()/updates: verified update packages

// Folders the scoped file access may touch: the application's own (workspace root, config, data);
// never the system's temporary folder, which every program of the machine shares.
std::vector<std::filesystem::path> fs_scope_roots(const base::AppHandle& app);
// Folders whose files the preview route serves: the workspace root (its page images and PDFs).
std::vector<std::filesystem::path> preview_roots(const base::AppHandle& app);

// The resource folder: share/vizaravu beside the installed binary (../share/vizaravu from
// bin/), else `fallback` (the source tree's resources/ when run from the build tree).
std::filesystem::path find_resource_dir(const std::filesystem::path& executable,
                                        const std::filesystem::path& fallback);

}  // namespace vz::shell
