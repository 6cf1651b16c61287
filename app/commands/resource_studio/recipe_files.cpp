// Recipe files: one pretty JSON file per recipe in a folder the caller names.
#include <algorithm>

#include "app/commands/resource_studio/resource_studio.hpp"
#include "core/json/fields.hpp"
#include "core/resource_studio/recipes.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/slug.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::resource_studio {

namespace {

std::expected<std::string, std::string> read_utf8(const fs::path& p) {
  auto text = util::read_regular_file(p);
  if (!text) return std::unexpected(text.error());
  if (!util::is_valid_utf8(*text)) return std::unexpected(std::string("le fichier n'est pas un texte UTF-8 valide"));
  return std::move(*text);
}

}  // namespace

// Keys go out in camel case, so layout_type is written as "layoutType"; a field missing from this
// list would not reach the reader.
void to_json(nlohmann::ordered_json& j, const RecipeSummary& s) {
  j = json::write_fields(s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, name, path, layout_type, container_fields); }, json::Naming::Camel);
}

// The name given here decides only the file name; the recipe keeps the name in its own manifest,
// which is the one listed. Names with the same slug share one file in a folder. The path returned
// is the one to give to loading or deleting.
std::expected<std::string, std::string> save_document_recipe(std::string_view folder, std::string_view name,
                                                             const DocumentRecipeDto& recipe) {
  auto dir = util::validate_path_string(folder);
  if (!dir) return std::unexpected("Dossier de recettes invalide : " + dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier de recettes : " + ec.message());
  std::string slug = util::slugify(name);
  // Without a default, a name that slugifies to nothing would give a file called just ".json".
  if (slug.empty()) slug = "recette";
  const fs::path file = *dir / (slug + ".json");
  if (auto w = util::write_file_atomic(file, write_recipe_pretty(recipe)); !w)
    return std::unexpected("Impossible d'écrire la recette : " + w.error());
  return util::path_display(file);
}

// Path, reading and recipe format fail with separate messages, so the caller can tell a missing
// file from one that is not a recipe.
std::expected<DocumentRecipeDto, std::string> load_document_recipe(std::string_view path) {
  auto p = util::validate_path_string(path);
  if (!p) return std::unexpected("Chemin de recette invalide : " + p.error());
  auto text = read_utf8(*p);
  if (!text) return std::unexpected("Impossible de lire la recette : " + text.error());
  auto recipe = read_recipe_text(*text);
  if (!recipe) return std::unexpected("Recette JSON invalide : " + recipe.error());
  return std::move(*recipe);
}

// A folder that is invalid or does not exist gives an empty list, since having no recipes yet is
// normal. An existing folder that cannot be opened is an error.
std::expected<std::vector<RecipeSummary>, std::string> list_document_recipes(std::string_view folder) {
  std::vector<RecipeSummary> out;
  auto dir = util::validate_path_string(folder);
  if (!dir) return out;
  std::error_code ec;
  if (!fs::exists(*dir, ec)) return out;
  fs::directory_iterator it(*dir, ec);
  if (ec) return std::unexpected("Impossible de lister le dossier de recettes : " + ec.message());
  std::vector<std::pair<std::string, RecipeSummary>> keyed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure partway ends the walk but keeps the recipes found so far.
    if (ec) break;
    const fs::path p = *dir / it->path().filename();
    if (p.extension() != ".json") continue;
    // An unreadable file, or a .json that is not a recipe, is passed over so that it does not hide
    // the others.
    auto text = read_utf8(p);
    if (!text) continue;
    auto recipe = read_recipe_text(*text);
    if (!recipe) continue;
    RecipeSummary s{recipe->manifest.name, util::path_display(p), recipe->manifest.layout_type,
                    recipe->manifest.container_fields};
    // The key is computed before the pair is built: std::move(s) is just a cast, and the summary
    // is moved from inside emplace_back, after the name has been read.
    keyed.emplace_back(lower_case_full(s.name), std::move(s));
  }
  // Keys compare byte by byte, so case does not matter but "été" comes after "zone". Equal names
  // keep the order in which the folder gave them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [k, s] : keyed) out.push_back(std::move(s));
  return out;
}

// The extension is tested first, then the content must read as a recipe; the file is removed only
// after both.
std::expected<void, std::string> delete_document_recipe(std::string_view path) {
  auto p = util::validate_path_string(path);
  if (!p) return std::unexpected("Chemin de recette invalide : " + p.error());
  // Only a recipe file is ever removed: a path the front end sends could name any file.
  if (p->extension() != ".json")
    return std::unexpected(std::string("Chemin de recette invalide : seul un fichier de recette .json peut être supprimé"));
  auto text = read_utf8(*p);
  if (!text) return std::unexpected("Impossible de supprimer la recette : " + text.error());
  if (!read_recipe_text(*text))
    return std::unexpected(std::string("Impossible de supprimer la recette : ce fichier n'est pas une recette"));
  std::error_code ec;
  // remove() returns false with a clear error code when the file is already gone, for instance
  // deleted since it was read. That case gets its own text because the code has no message to
  // give.
  if (!fs::remove(*p, ec) || ec)
    return std::unexpected("Impossible de supprimer la recette : " + (ec ? ec.message() : std::string("fichier absent")));
  return {};
}

}  // namespace vz::resource_studio
