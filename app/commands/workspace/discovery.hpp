#pragma once
// Finding the workspaces of the machine and the standard paths of the active one.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vz::shared {

// One candidate root of discover_zrgen_roots.
struct RootCandidate {
  std::string root;       // display form
  std::string configDir;  // display form of root/config
  bool hasConfig = false; // config_has_settings(root/config)
  bool writable = false;  // probe_writable(root)
  std::string source;     // "env", "exe" or "active"
  bool createdAtStartup = false; // the setup step of this run made it; sent only when true
};

// The standard paths of the active root, display form.
struct AppPaths {
  std::string root;
  std::string config;
  std::string inputs;
  std::string generated;
  std::string previews;
  std::string planning;
  std::string templatesTex;
  std::string images;
  std::string styles;
  std::string remarks;
  std::string bugReports;
  std::string sticker;
  std::string calculatrice;
};

// Records as JSON, keys in declared order.
nlohmann::ordered_json to_json(const RootCandidate& c);
nlohmann::ordered_json to_json(const std::vector<RootCandidate>& list);
nlohmann::ordered_json to_json(const AppPaths& p);

// The folder exists and holds an entry named settings-*.json.
bool config_has_settings(const std::filesystem::path& folder);

// The .zrgen/config folders in the application folder (and up to four ancestors) and in the
// profile folder, those holding settings first. Display form. Never fails.
std::vector<std::string> discover_config();

// Candidates from ZRGEN_ROOT, the application folder ("exe") and the active root that look like
// workspace roots, those with settings first; the root this start created is marked. Never fails.
std::vector<RootCandidate> discover_zrgen_roots();

// The thirteen paths of the active root; creates inputs, generated, generated/previews,
// remarks and bug-reports. Never fails.
AppPaths resolve_app_paths();

}  // namespace vz::shared
