/*
 * Builds the list of LaTeX models by scanning folders for ".tex" files and turns it into JSON. A
 * chosen folder is tried first; if it is refused or gives no model, the default places are scanned
 * one after another into the same list. That shared list also serves to drop duplicates, so the
 * order of the places decides which file a name stands for. Entries keep the order in which the
 * directories yield them, as nothing sorts them.
 */
#include "app/commands/compilation/models.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/json/fields.hpp"
#include "core/util/read_file.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/model_layout.hpp"
#include "core/latex/substitution.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

namespace vz::compilation {
namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of accented UTF-8 letters would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string read_text(const fs::path& p) {
  auto text = util::read_regular_file(p);
  if (!text || !util::is_valid_utf8(*text)) return {};  // unreadable as text: an empty text
  return std::move(*text);
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const LatexModelEntry& e) {
  return json::write_fields(
      e, [](auto& r, auto&& f) { VZ_FIELDS(f, r, name, path, template_type, capacity, has_timer, kind); },
      json::Naming::Camel);
}

nlohmann::ordered_json to_ordered_json(const std::vector<LatexModelEntry>& list) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& e : list) a.push_back(to_ordered_json(e));
  return a;
}

nlohmann::json to_json_value(const std::vector<LatexModelEntry>& list) { return nlohmann::json(to_ordered_json(list)); }

std::vector<fs::path> default_model_places(const fs::path& resource_dir, const std::optional<fs::path>& cwd,
                                           const fs::path& workspace_root,
                                           const std::optional<fs::path>& app_resource_dir) {
  std::vector<fs::path> places;
  if (!resource_dir.empty()) {
    places.push_back(resource_dir);
    places.push_back(resource_dir / "templates");
  }
  const fs::path local = fs::path(".zrgen") / "resources" / "templates";
  if (cwd) {
    places.push_back(*cwd / local);
    // The parent of a root folder is the root itself, so the comparison keeps "/" from being
    // listed twice.
    if (cwd->has_parent_path() && cwd->parent_path() != *cwd) places.push_back(cwd->parent_path() / local);
  } else {
    places.push_back(local);
  }
  places.push_back(workspace_root / "resources" / "templates");
  if (app_resource_dir) {
    places.push_back(*app_resource_dir / local);
    places.push_back(*app_resource_dir / "resources" / "templates");
  }
  places.push_back(workspace_root / "templates");
  return places;
}

void scan_model_folder(const fs::path& folder, std::vector<LatexModelEntry>& list) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& p = it->path();
    // The comparison is case-sensitive: "a.TEX" is passed over.
    if (p.extension() != ".tex") continue;
    const std::string name = util::utf8_lossy(p.stem().string());
    const std::string lower = lower_ascii(name);
    if (lower.starts_with("lumidexpoints")) continue;
    // The first file found under a name wins, so a model in an earlier place hides its namesakes
    // in later ones.
    if (std::any_of(list.begin(), list.end(), [&](const LatexModelEntry& e) { return e.name == name; })) continue;
    const std::string text = read_text(p);
    auto layout = latex::model_layout(name, text);
    // The type comes from the lowercased name alone: "Mon_Eval" gives "eval", "Serie1" gives "zr".
    // An unreadable file is still listed, its slots counted on an empty text.
    list.push_back({name, util::path_display(p), lower.find("eval") != std::string::npos ? "eval" : "zr",
                    latex::count_question_slots(text), layout.timer, std::move(layout.kind)});
  }
}

std::vector<LatexModelEntry> list_latex_templates(const std::optional<std::string>& folder, const fs::path& resource_dir) {
  std::vector<LatexModelEntry> list;
  if (folder) {
    if (auto checked = util::validate_path_string(*folder)) {
      scan_model_folder(*checked, list);
      if (!list.empty()) return list;
    }
  }
  std::error_code ec;
  std::optional<fs::path> cwd;
  // When the working folder can't be read, cwd stays empty and default_model_places falls back to
  // a relative path.
  if (auto c = fs::current_path(ec); !ec) cwd = c;
  for (const auto& place : default_model_places(resource_dir, cwd, shared::workspace_root(), shared::app_resource_dir()))
    scan_model_folder(place, list);
  return list;
}

}  // namespace vz::compilation
