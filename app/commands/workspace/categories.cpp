/*
 * Finds which category folders each level folder offers and keeps the answer in a JSON file under
 * the workspace root. Scanning goes folder by folder: each inputs folder yields its own map, and
 * the maps are then merged into one config. Loading prefers the stored file and scans only when it
 * is missing, saving the result for next time. Explicit detection always scans and writes nothing,
 * so a caller that wants to keep its result must save it. Both writing paths share one atomic
 * write.
 */
#include "app/commands/workspace/categories.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/json/fields.hpp"
#include "core/util/read_file.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"
#include "core/util/log_targets.hpp"

namespace fs = std::filesystem;

namespace vz::shared {

namespace {
// Reader and writer both use this one list, so a field added here is handled in both directions.
constexpr auto categories_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, categoriesParNiveau); };
}  // namespace

json::Result read_value(const json::Node& in, CategoriesConfig& out) {
  return json::read_fields(in, out, "struct CategoriesConfig", categories_fields, json::Naming::Snake,
                           json::Forms::KeyedOnly);
}

namespace {

// Computed on each call, so it follows whatever workspace_root() currently returns.
fs::path categories_path() { return workspace_root() / "config" / "categories.json"; }

// Whether the category folder holds a .sty file directly (links followed).
bool holds_sty(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    auto dot = name.rfind('.');
    // Only the last extension counts and case matters: "a.b.sty" passes, while "a.STY", a bare
    // ".sty" and a name without a dot do not.
    if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "sty") != 0) continue;
    std::error_code fec;
    // A folder called "x.sty" or a dangling link does not count. The first real file settles the
    // answer, so the rest of the folder is not read.
    if (fs::is_regular_file(it->path(), fec)) return true;
  }
  return false;
}

}  // namespace

nlohmann::ordered_json to_json(const CategoriesConfig& c) { return json::write_fields(c, categories_fields); }

std::expected<CategoriesConfig, std::string> categories_from_json(const nlohmann::json& value) {
  return json::read_json_as<CategoriesConfig>(value);
}

std::expected<CategoriesConfig, std::string> parse_categories_text(std::string_view text) {
  return json::read_text_as<CategoriesConfig>(text);
}

// The result is never empty: a list that is empty or holds only blank texts falls back to the
// default folder. Existence is not checked here; callers do that.
std::vector<fs::path> inputs_folders(const std::vector<std::string>& inputs_paths) {
  std::vector<fs::path> out;
  for (const auto& p : inputs_paths) {
    if (!util::is_blank(p)) out.emplace_back(p);
  }
  if (out.empty()) out.push_back(workspace_root() / "inputs");
  return out;
}

CategoryMap detect_categories_in(const fs::path& folder) {
  CategoryMap map;
  if (!util::is_folder(folder)) return map;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return map;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path level_dir = it->path();
    if (!util::is_folder(level_dir)) continue;
    std::vector<std::string> cats;
    std::error_code lec;
    fs::directory_iterator lit(level_dir, lec);
    // A level folder that cannot be listed still gets an entry below, with an empty list, just
    // like a level without categories.
    if (!lec) {
      for (; lit != end; lit.increment(lec)) {
        if (lec) break;
        if (util::is_folder(lit->path()) && holds_sty(lit->path())) cats.push_back(util::path_display(lit->path().filename()));
      }
    }
    // Directory order is unspecified, so sorting makes the result repeatable. It must also come
    // before unique, which drops only neighbouring duplicates.
    std::sort(cats.begin(), cats.end());
    cats.erase(std::unique(cats.begin(), cats.end()), cats.end());
    map[util::path_display(level_dir.filename())] = std::move(cats);
  }
  return map;
}

CategoriesConfig merge_category_maps(const std::vector<CategoryMap>& maps) {
  // The sets do both the sorting and the removal of duplicates: level "A" with [x, z] in one map
  // and [y, z] in another gives [x, y, z]. A level with no categories keeps its key.
  std::map<std::string, std::set<std::string>> united;
  for (const auto& m : maps) {
    for (const auto& [level, cats] : m) united[level].insert(cats.begin(), cats.end());
  }
  CategoriesConfig out;
  for (auto& [level, cats] : united) out.categoriesParNiveau[level] = std::vector<std::string>(cats.begin(), cats.end());
  return out;
}

std::expected<void, std::string> write_json_atomically(const fs::path& path, const CategoriesConfig& config) {
  // A bare file name has no parent, and creating an empty path would fail.
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("Impossible de créer le dossier config: " + ec.message());
  }
  std::string text;
  try {
    text = json::to_file_text(to_json(config));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Erreur de sérialisation: ") + e.what());
  }
  // The failing step picks the prefix, so the user can tell a failed rename from a failure to
  // write the temporary file.
  if (auto r = util::write_file_atomic_steps(path, text); !r)
    return std::unexpected((r.error().step == util::AtomicWriteStep::rename ? "Erreur de renommage atomique: "
                                                                            : "Erreur d'écriture du fichier temporaire: ") +
                           r.error().text);
  return {};
}

std::expected<CategoriesConfig, std::string> load_categories_config(const std::vector<std::string>& inputs_paths) {
  const fs::path path = categories_path();
  std::error_code ec;
  const auto st = fs::status(path, ec);
  // Tested before the error code, which the status call sets for a missing file too. In the other
  // order, a first start without the file would end in an error instead of a scan.
  if (st.type() == fs::file_type::not_found) {
    std::vector<CategoryMap> maps;
    for (const auto& folder : inputs_folders(inputs_paths)) {
      // Missing inputs folders are passed over silently, unlike in detect_categories. If none
      // exists, the config is stored with no levels.
      if (util::is_folder(folder)) maps.push_back(detect_categories_in(folder));
    }
    CategoriesConfig detected = merge_category_maps(maps);
    // A scan whose result cannot be stored counts as a failed load, so the caller never gets a
    // config that is not on disk.
    if (auto w = write_json_atomically(path, detected); !w) return std::unexpected(w.error());
    return detected;
  }
  // Present but its status cannot be read (a link loop, a permission problem): it is not replaced.
  if (ec) return std::unexpected("Erreur de lecture de categories.json: " + ec.message());
  auto text = util::read_regular_file(path);
  if (!text) return std::unexpected("Erreur de lecture de categories.json: " + text.error());
  if (!util::is_valid_utf8(*text))
    return std::unexpected(std::string("Erreur de lecture de categories.json: stream did not contain valid UTF-8"));
  auto config = parse_categories_text(*text);
  // Invalid content is reported and the file left as it is; no new scan replaces it, so hand edits
  // are not lost.
  if (!config) return std::unexpected("JSON invalide dans categories.json: " + config.error());
  return config;
}

std::expected<void, std::string> save_categories_config(const CategoriesConfig& config) {
  return write_json_atomically(categories_path(), config);
}

std::expected<CategoriesConfig, std::string> detect_categories(const std::vector<std::string>& inputs_paths) {
  const auto folders = inputs_folders(inputs_paths);
  std::vector<CategoryMap> maps;
  for (const auto& folder : folders) {
    // One missing folder costs only a warning as long as another exists.
    if (util::is_folder(folder)) {
      maps.push_back(detect_categories_in(folder));
    } else {
      util::logger(log_target::kSettingsIo)
          ->warn("Dossier inputs inexistant ignore: {}", util::path_display(folder));
    }
  }
  // Empty only when no folder exists at all. An existing folder without levels still adds an empty
  // map, so it gives an empty config and not this error.
  if (maps.empty()) {
    std::string list;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (i) list += ", ";
      list += util::path_display(folders[i]);
    }
    return std::unexpected("Le dossier inputs n'existe pas: " + list);
  }
  return merge_category_maps(maps);
}

}  // namespace vz::shared
