#pragma once
// A private machine for workspace tests: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a temporary
// folder, the application folder (where the workspace lives "beside the program") in <tmp>/app/bin,
// ZRGEN_ROOT unset, no active root, no resource folder.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/commands/shared/platform.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "tests/support/support.hpp"

namespace vz::test {

struct WorkspaceEnv {
  TempDir tmp;
  std::filesystem::path home = tmp / "home";
  std::filesystem::path xdg = tmp / "xdg";
  std::filesystem::path app_dir = tmp / "app" / "bin";
  ScopedEnv env_home{"HOME", home.string()};
  ScopedEnv env_xdg{"XDG_CONFIG_HOME", xdg.string()};
  ScopedEnv env_data{"XDG_DATA_HOME", (tmp / "data").string()};
  ScopedEnv env_root{"ZRGEN_ROOT", std::nullopt};

  WorkspaceEnv() {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(app_dir);
    shared::override_application_folder(app_dir);
    shared::reset_active_root_for_tests();
    shared::reset_app_resource_dir_for_tests();
  }
  ~WorkspaceEnv() {
    shared::clear_application_folder_override();
    shared::reset_active_root_for_tests();
    shared::reset_app_resource_dir_for_tests();
  }
};

// Every entry below `root` with its content ("<dir>" for folders), for before/after comparisons.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    auto rel = std::filesystem::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? std::string("<dir>") : read_file(e.path());
  }
  return out;
}

}  // namespace vz::test
