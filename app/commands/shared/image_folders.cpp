#include "app/commands/shared/image_folders.hpp"

#include <string>

#include "app/commands/shared/workspace_root.hpp"
#include "core/json/reader.hpp"
#include "core/util/read_file.hpp"

namespace vz::shared {
namespace fs = std::filesystem;

std::vector<fs::path> settings_image_folders() {
  const fs::path root = workspace_root();
  std::vector<fs::path> out;
  auto bytes = util::read_regular_file(root / "config" / "settings-paths.json", util::kMaxReadBytes);
  if (!bytes) return out;
  auto doc = vz::json::parse_value(*bytes, {.allow_bom = true});
  if (!doc || !doc->is_object()) return out;
  auto it = doc->find("zr_image_paths");
  if (it == doc->end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (!v.is_string()) continue;
    std::string text = v.get<std::string>();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root.native());
    fs::path p(text);
    out.push_back(p.is_absolute() ? p : root / p);
  }
  return out;
}

}  // namespace vz::shared
