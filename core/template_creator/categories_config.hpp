#pragma once
// The categories file ("config/categories.json"): for each level folder of the templates, its category
// folders. {"categoriesParNiveau": {"5eme": ["Fractions", ...]}}, or that map alone in a one-element array.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vz::template_creator {

struct CategoriesConfig {
  std::map<std::string, std::vector<std::string>> categories_par_niveau;  // byte order of the keys
  bool operator==(const CategoriesConfig&) const = default;
};

// The JSON reader's English error text on refusal (e.g. "missing field `categoriesParNiveau` at ...").
std::expected<CategoriesConfig, std::string> read_categories_config(std::string_view text);

}  // namespace vz::template_creator
