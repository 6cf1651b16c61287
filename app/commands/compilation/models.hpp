#pragma once
// The LaTeX models offered to the user: the ".tex" files of a chosen folder, or of the default
// places, each with its capacity, timer flag and the layout its name announces.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::compilation {

struct LatexModelEntry {
  std::string name;
  std::string path;
  std::string template_type;  // "eval" or "zr"
  std::size_t capacity = 0;
  bool has_timer = false;
  std::string kind;
  bool operator==(const LatexModelEntry&) const = default;
};
// {"name", "path", "templateType", "capacity", "hasTimer", "kind"} in this order.
nlohmann::ordered_json to_ordered_json(const LatexModelEntry& e);
nlohmann::ordered_json to_ordered_json(const std::vector<LatexModelEntry>& list);
// The same keys in ascending byte order (WebSocket replies).
nlohmann::json to_json_value(const std::vector<LatexModelEntry>& list);

// The default places, in the order they are scanned. `resource_dir`: the application's resource
// folder as the shell reports it (empty: none); `cwd`: the working folder (none when unknown).
std::vector<std::filesystem::path> default_model_places(const std::filesystem::path& resource_dir,
                                                        const std::optional<std::filesystem::path>& cwd,
                                                        const std::filesystem::path& workspace_root,
                                                        const std::optional<std::filesystem::path>& app_resource_dir);

// Adds the models of one folder to the list (names already listed are skipped).
void scan_model_folder(const std::filesystem::path& folder, std::vector<LatexModelEntry>& list);

// The models of `folder` when it is accepted and holds at least one, else those of the default places.
std::vector<LatexModelEntry> list_latex_templates(const std::optional<std::string>& folder,
                                                  const std::filesystem::path& resource_dir);

}  // namespace vz::compilation
