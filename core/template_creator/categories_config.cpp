// The categories file form.
#include "core/template_creator/categories_config.hpp"

#include "core/json/record.hpp"

namespace vz::template_creator {

namespace {
// Accepts the object or the one-element array; the key is required, so an empty object is refused.
json::Result read_value(const json::Node& in, CategoriesConfig& out) {
  json::Record r(in, "struct CategoriesConfig");
  r.positional_text("struct CategoriesConfig with 1 element");
  r.required("categoriesParNiveau", out.categories_par_niveau);
  return r.finish();
}
}  // namespace

// Syntax errors are reported before shape errors, and the config is returned only once the whole
// record has been accepted.
std::expected<CategoriesConfig, std::string> read_categories_config(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  CategoriesConfig c;
  auto r = read_value(json::Node(*doc), c);
  if (!r) return std::unexpected(r.error());
  return c;
}

}  // namespace vz::template_creator
