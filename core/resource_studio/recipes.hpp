#pragma once
// Recipes: the sentinel check of a container, the recipe asked of a chat model (system prompt and the
// reading of its answer), and the expansion of a recipe into a fixed, numbered LaTeX model.
//
//   if (auto ok = validate_recipe_sentinels(recipe.container, recipe.manifest.container_fields); !ok) ...
//   auto model = build_fixed_tex(recipe, 12, front_matter, util::now());   // "%question1".."%question12"
//   auto text = populate_fixed_tex(*model, items);                         // slots filled with the items
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/question_set.hpp"
#include "core/resource_studio/records.hpp"
#include "core/util/time.hpp"

namespace vz::resource_studio {

// The most units a fixed document, a basket draw or a resource holds: a count above it is refused
// before anything is built ("Le nombre d'items ne peut pas depasser 1000.").
inline constexpr std::uint32_t kMaxItemCount = 1000;
std::expected<void, std::string> check_item_count(std::uint32_t count);
// A model whose slot numbers go above kMaxItemCount is refused before it is filled (every slot number
// is visited): "Le modele compte trop d'emplacements numerotes (N) : 1000 au plus."
std::expected<void, std::string> check_slot_count(std::size_t highest_slot);

// Full Unicode lower-casing (root locale).
std::string lower_case_full(std::string_view text);

// Each declared field (trimmed, lower-cased) must be enonce, reponse, details or theme and have its
// sentinel ("@@ENONCE@@", ...) exactly once in the container; a sentinel of an undeclared field must
// not occur; "@@NUM@@" is always allowed. The first failure is the French text:
//   "Champ inconnu « titre » : aucun champ de recipient ne correspond (attendus : ...)."
//   "Sentinelle manquante : le champ « details » est declare mais sa sentinelle @@DETAILS@@ est absente du recipient."
//   "Sentinelle en double : @@ENONCE@@ apparait 2 fois dans le recipient (attendu : 1)."
//   "Sentinelle non declaree : @@THEME@@ est presente dans le recipient mais ne figure pas ..."
std::expected<void, std::string> validate_recipe_sentinels(std::string_view container,
                                                           const std::vector<std::string>& fields);

// The French system prompt of a recipe derivation, with the options' fields and layout hint.
std::string recipe_system_prompt(const AnalyzeOptionsDto& options);
// The text of member `key` of an object: "Champ « key » manquant ou invalide dans la recette IA." when
// the value is no object, lacks the key or holds anything but a string there.
std::expected<std::string, std::string> required_string_field(const nlohmann::json& value, std::string_view key);
// The strings of an array, in order; other elements skipped.
std::vector<std::string> json_string_list(const nlohmann::json& array);
// The recipe of a chat model's JSON answer; missing manifest fields take defaults (name "Recette sans
// nom", the options' layout hint and field lists, separator "", 20, countConstraints min/max else 1 and
// 200, no warnings). Fails for header, container or footer (in that order) and for a missing
// "manifest": "Bloc « manifest » manquant dans la recette IA."
std::expected<DocumentRecipeDto, std::string> recipe_from_ai_json(const nlohmann::json& answer,
                                                                  const AnalyzeOptionsDto& options);

// "&", "%", "#" and "_" preceded by a backslash; everything else unchanged.
std::string escape_latex_text(std::string_view text);

// The header with "%titre%", "%sousTitre%", "%consigne%" and "%date%" replaced in one pass by the
// front-matter values escaped as above (a value is never searched again), "%metadata" by the comment
// block ("% Ressource: <name>", "% Genere le: DD/MM/YYYY HH:MM" in local time, "% Nombre d'items: N");
// then `count` copies of the container with "@@ENONCE@@", "@@REPONSE@@", "@@DETAILS@@", "@@THEME@@"
// made "%question<i>", "%reponse<i>", "%details<i>", "%theme<i>" and "@@NUM@@" made i, the manifest's
// separator between two copies; then the footer.
// Errors: count 0 "Le nombre d'items doit etre au moins 1."; above kMaxItemCount; the sentinel check's.
std::expected<std::string, std::string> build_fixed_tex(const DocumentRecipeDto& recipe, std::uint32_t count,
                                                        const FrontMatterDto& front, util::SystemTime now);

// The highest slot number of a fixed or chosen model over "%question", "%reponse", "%details" and
// "%theme" markers, every digit read; 0 without markers.
std::size_t highest_fixed_slot(std::string_view text);

// Every "%theme<i>" marker (whole numbers only, every slot number) replaced by the theme of question i
// escaped as above, or emptied past the last question.
std::string fill_theme_slots(std::string_view text, const std::vector<models::SingleQuestion>& questions);

// The items sorted by `num` (stable) fill slots 1, 2, ...: question, answer and details unchanged,
// "%theme<i>" with the theme escaped; slots without an item are emptied. A marker is replaced only
// whole ("%question2" never touches "%question21"), and every slot number is visited, above 20 too.
// Refused when the text has fewer slots than there are items, none included ("Le document ne
// compte que N emplacement(s), mais la ressource compte M items."): no item is left out silently.
std::expected<std::string, std::string> populate_fixed_tex(std::string_view fixed_tex,
                                                           const std::vector<ResourceItemDto>& items);

}  // namespace vz::resource_studio
