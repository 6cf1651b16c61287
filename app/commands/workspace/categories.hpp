#pragma once
// The template categories of each level, found in the inputs folders (level folders holding
// category folders holding .sty files) and kept in config/categories.json of the root.
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vz::shared {

using CategoryMap = std::map<std::string, std::vector<std::string>>;  // level -> categories

struct CategoriesConfig {
  CategoryMap categoriesParNiveau;
};

// {"categoriesParNiveau": {level: [categories...]}}, levels in byte order.
nlohmann::ordered_json to_json(const CategoriesConfig& c);
// Reads the record from a JSON value (the command argument `config`). Errors are English
// reader texts; the caller adds its prefix.
std::expected<CategoriesConfig, std::string> categories_from_json(const nlohmann::json& value);
// Reads the record from the text of categories.json: one object, `categoriesParNiveau`
// required and given once, a level given twice keeps its last list. The error ends with the
// line and column of the fault.
std::expected<CategoriesConfig, std::string> parse_categories_text(std::string_view text);

// The non-blank texts as paths (unchanged), else root/inputs.
std::vector<std::filesystem::path> inputs_folders(const std::vector<std::string>& inputs_paths);
// level -> sorted categories found in one inputs folder (empty when it cannot be listed).
CategoryMap detect_categories_in(const std::filesystem::path& folder);
// Union per level, sorted, without duplicates.
CategoriesConfig merge_category_maps(const std::vector<CategoryMap>& maps);
// Writes the config (indented by two spaces) atomically, creating the parent folder.
std::expected<void, std::string> write_json_atomically(const std::filesystem::path& path, const CategoriesConfig& config);

// The three commands.
std::expected<CategoriesConfig, std::string> load_categories_config(const std::vector<std::string>& inputs_paths);
std::expected<void, std::string> save_categories_config(const CategoriesConfig& config);
std::expected<CategoriesConfig, std::string> detect_categories(const std::vector<std::string>& inputs_paths);

}  // namespace vz::shared
