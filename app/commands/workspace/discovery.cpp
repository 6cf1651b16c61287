/*
 * Answers two questions about workspaces: which ones can be found, and where the active one keeps
 * its things. The two discovery functions collect paths from the application folder and other
 * places, drop repeats and put those with a settings file first, both judging that by
 * config_has_settings. Path lookup starts from workspace_root() and creates some of the folders it
 * reports. Results leave as display text in plain records, which the to_json overloads turn into
 * ordered JSON.
 */
#include "app/commands/workspace/discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "app/commands/shared/platform.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/json/fields.hpp"
#include "core/util/path_check.hpp"

namespace fs = std::filesystem;

namespace vz::shared {

nlohmann::ordered_json to_json(const RootCandidate& c) {
  return json::write_fields(c, [](auto& r, auto&& f) {
    VZ_FIELDS(f, r, root, configDir, hasConfig, writable, source);
    f("createdAtStartup", r.createdAtStartup, json::Write::UnlessDefault);  // sent only when true
  });
}

nlohmann::ordered_json to_json(const std::vector<RootCandidate>& list) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& c : list) j.push_back(to_json(c));
  return j;
}

nlohmann::ordered_json to_json(const AppPaths& p) {
  return json::write_fields(p, [](auto& r, auto&& f) {
    VZ_FIELDS(f, r, root, config, inputs, generated, previews, planning, templatesTex, images, styles, remarks, bugReports,
              sticker, calculatrice);
  });
}

bool config_has_settings(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  // An error while advancing ends the scan, so a folder that stops being readable midway counts as
  // having settings only if a match came first.
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = util::path_display(it->path().filename());
    // Only the name is tested, case-sensitively: "settings-.json" matches, and so does a directory
    // with a fitting name.
    if (name.starts_with("settings-") && name.ends_with(".json")) return true;
  }
  return false;
}

std::vector<std::string> discover_config() {
  std::vector<fs::path> with, without;
  auto examine = [&](const fs::path& c) {
    auto add = [&](std::vector<fs::path>& list) {
      // The same folder can turn up twice, for instance when the profile folder is also an
      // ancestor of the application folder.
      if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    };
    std::error_code ec;
    if (config_has_settings(c)) {
      add(with);
    } else if (fs::is_directory(c, ec)) {
      add(without);
    }
  };
  if (auto app = application_folder()) {
    fs::path d = *app;
    // Pass 0 looks beside the application itself and passes 1 to 4 in its ancestors; the walk
    // stops early at the filesystem root, whose parent is itself.
    for (int i = 0; i < 5; ++i) {
      examine(d / kRootFolderName / "config");
      if (!d.has_parent_path() || d.parent_path() == d) break;
      d = d.parent_path();
    }
  }
  if (auto home = profile_folder()) examine(*home / kRootFolderName / "config");
  std::vector<std::string> out;
  for (const auto& p : with) out.push_back(util::path_display(p));
  for (const auto& p : without) out.push_back(util::path_display(p));
  return out;
}

std::vector<RootCandidate> discover_zrgen_roots() {
  std::vector<std::pair<fs::path, std::string>> candidates;
  if (const char* env = std::getenv(std::string(kRootEnvVar).c_str()); env != nullptr) {
    candidates.emplace_back(fs::path(env), "env");
  }
  if (auto app = application_folder()) candidates.emplace_back(*app / kRootFolderName, "exe");
  candidates.emplace_back(workspace_root(), "active");

  const auto created = root_created_at_startup();
  std::vector<RootCandidate> out;
  std::vector<std::string> kept_texts;
  // Order decides the label: when two sources give the same display text the first is kept, so an
  // active root also named by the variable is reported as "env".
  for (const auto& [path, source] : candidates) {
    if (!looks_like_workspace_root(path)) continue;
    std::string text = util::path_display(path);
    if (std::find(kept_texts.begin(), kept_texts.end(), text) != kept_texts.end()) continue;
    kept_texts.push_back(text);
    RootCandidate c;
    c.root = util::path_display(path);
    c.configDir = util::path_display(path / "config");
    c.hasConfig = config_has_settings(path / "config");
    c.writable = probe_writable(path);
    c.source = source;
    // Path equality compares spelling, not the folder on disk, so another spelling of the created
    // root is not marked.
    c.createdAtStartup = created && path == *created;
    out.push_back(std::move(c));
  }
  // Stability keeps env, exe, active order within each group: if only env lacks settings, the
  // result is exe, active, env.
  std::stable_sort(out.begin(), out.end(),
                   [](const RootCandidate& a, const RootCandidate& b) { return a.hasConfig && !b.hasConfig; });
  return out;
}

AppPaths resolve_app_paths() {
  const fs::path root = workspace_root();
  for (const char* sub : {"inputs", "generated", "generated/previews", "remarks", "bug-reports"}) {
    // Errors are dropped, so the paths are returned even when a folder could not be made.
    std::error_code ec;
    fs::create_directories(root / sub, ec);
  }
  auto d = [](const fs::path& p) { return util::path_display(p); };
  AppPaths p;
  p.root = d(root);
  p.config = d(root / "config");
  p.inputs = d(root / "inputs");
  p.generated = d(root / "generated");
  p.previews = d(root / "generated" / "previews");
  p.planning = p.generated;
  p.templatesTex = d(root / "resources" / "templates");
  p.images = d(root / "images");
  p.styles = d(root / "styles");
  p.remarks = d(root / "remarks");
  p.bugReports = d(root / "bug-reports");
  p.sticker = d(root / "images" / "Fonctionnelles" / "sticker_eclair.png");
  p.calculatrice = d(root / "images" / "Fonctionnelles" / "je_calcule.png");
  return p;
}

}  // namespace vz::shared
