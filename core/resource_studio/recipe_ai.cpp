/*
 * Builds the system prompt that asks a chat model for a recipe, and turns the JSON answer into a
 * DocumentRecipeDto. The same options serve both ends: their fields and layout hint go into the
 * prompt, and they fill in when the answer's manifest leaves those values out. Reading is strict
 * for the three LaTeX texts and the presence of the manifest, and lenient inside the manifest,
 * where a value of the wrong type counts as absent. Whether the container's sentinels match the
 * fields is not checked here; validate_recipe_sentinels does that.
 */
#include "core/resource_studio/recipes.hpp"

namespace vz::resource_studio {

namespace {

// Stops in the middle of a line on purpose: recipe_system_prompt appends the field list directly
// after the equals sign.
constexpr std::string_view kPromptOpening =
    "Tu es un expert LaTeX. On te fournit le code source d'un document modele. Tu ne\n"
    "produis PAS le document final : tu en extrais une RECETTE minimale et tu copies le\n"
    "style VERBATIM. Tu ne reformules JAMAIS, tu ne restylises JAMAIS.\n"
    "\n"
    "ENTREE : le source LaTeX d'un document contenant une structure repetee (cartes,\n"
    "questions, items).\n"
    "OPTIONS : champs par recipient = ";

// Starts with the full stop that ends the options line. The JSON keys spelled out below are the
// ones recipe_from_ai_json looks up, so a key renamed here must be renamed there too.
constexpr std::string_view kPromptClosing =
    ".\n"
    "\n"
    "TACHE :\n"
    "1. HEADER : copie VERBATIM tout le preambule jusqu'au debut de la 1re unite de\n"
    "   contenu, \\begin{document} inclus, ainsi qu'un eventuel titre/consigne d'en-tete.\n"
    "   Place le placeholder %metadata juste apres \\begin{document}.\n"
    "2. CONTAINER : isole UN SEUL exemplaire de l'unite repetee (le « recipient »).\n"
    "   Copie son code VERBATIM, puis remplace UNIQUEMENT le contenu variable par des\n"
    "   sentinelles, selon container_fields :\n"
    "     - l'enonce        -> @@ENONCE@@\n"
    "     - la solution courte -> @@REPONSE@@\n"
    "     - la solution detaillee -> @@DETAILS@@\n"
    "     - le theme/titre  -> @@THEME@@   (si pertinent)\n"
    "     - un numero       -> @@NUM@@     (si present)\n"
    "   N'insere QUE les sentinelles correspondant a container_fields.\n"
    "3. SEPARATOR : determine ce qui separe deux recipients consecutifs dans le document\n"
    "   source (souvent \\newpage, un \\vspace, ou rien). Donne-le tel quel.\n"
    "4. FOOTER : copie VERBATIM la fin du document (\\end{document} et ce qui precede\n"
    "   immediatement, hors recipients).\n"
    "\n"
    "SORTIE : JSON STRICT :\n"
    "{\n"
    "  \"header\": \"...\", \"container\": \"...\", \"footer\": \"...\",\n"
    "  \"manifest\": {\n"
    "    \"name\":\"...\", \"layoutType\":\"...\", \"containerFields\":[...],\n"
    "    \"frontMatterFields\":[...], \"separator\":\"...\",\n"
    "    \"suggestedCount\":20, \"countConstraints\":{\"min\":1,\"max\":200},\n"
    "    \"warnings\":[...]\n"
    "  }\n"
    "}\n"
    "\n"
    "CONTRAINTES :\n"
    "- Le container ne doit contenir QUE les sentinelles declarees, chacune une seule fois.\n"
    "- Ne jamais inventer de package, couleur ou commande absente du source.\n"
    "- Si l'entree n'est pas du LaTeX (PDF/image decrit), reconstruis header/container/\n"
    "  footer fideles au rendu et ajoute un warning explicite.";

// A non-negative integer written without fraction or exponent, modulo 2^32.
std::optional<std::uint32_t> count_value(const nlohmann::json& v) {
  // Tested first because the JSON parser stores a non-negative integer as unsigned; the signed
  // branch serves values built in code. 20 is accepted, while 20.0, -1 and "20" give no count.
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// The pointer refers into `v`, which must outlive it. A value that is no object gives null just
// like a missing key, whereas a key holding JSON null gives a non-null pointer, so callers still
// test the type.
const nlohmann::json* member(const nlohmann::json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

// The fallback also replaces a list that ends up empty: [] and [1, 2] both yield it, while
// ["enonce", 3] yields just "enonce".
std::vector<std::string> field_list(const nlohmann::json& manifest, std::string_view key,
                                    const std::vector<std::string>& fallback) {
  const auto* m = member(manifest, key);
  if (m && m->is_array()) {
    auto list = json_string_list(*m);
    if (!list.empty()) return list;
  }
  return fallback;
}

}  // namespace

std::string recipe_system_prompt(const AnalyzeOptionsDto& options) {
  std::string out(kPromptOpening);
  // With fields enonce and reponse and the hint "cartes", the line reads "champs par recipient =
  // enonce, reponse ; layout = cartes." once the closing text is added.
  for (std::size_t i = 0; i < options.container_fields.size(); ++i) {
    if (i) out += ", ";
    out += options.container_fields[i];
  }
  out += " ; layout = ";
  out += options.layout_hint;
  out += kPromptClosing;
  return out;
}

std::expected<std::string, std::string> required_string_field(const nlohmann::json& value, std::string_view key) {
  const auto* m = member(value, key);
  if (!m || !m->is_string())
    return std::unexpected("Champ « " + std::string(key) + " » manquant ou invalide dans la recette IA.");
  return m->get<std::string>();
}

std::vector<std::string> json_string_list(const nlohmann::json& array) {
  std::vector<std::string> out;
  // Needed because iterating over a JSON scalar visits the scalar itself: without this test a bare
  // string would become a list of one.
  if (!array.is_array()) return out;
  for (const auto& e : array)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// The first failure ends the reading, so an answer lacking both container and footer reports the
// container.
std::expected<DocumentRecipeDto, std::string> recipe_from_ai_json(const nlohmann::json& answer,
                                                                  const AnalyzeOptionsDto& options) {
  DocumentRecipeDto r;
  auto header = required_string_field(answer, "header");
  if (!header) return std::unexpected(header.error());
  auto container = required_string_field(answer, "container");
  if (!container) return std::unexpected(container.error());
  auto footer = required_string_field(answer, "footer");
  if (!footer) return std::unexpected(footer.error());
  r.header = std::move(*header);
  r.container = std::move(*container);
  r.footer = std::move(*footer);

  // Only the key has to exist. A manifest that is null or a string passes, every lookup in it then
  // finds nothing, and the recipe gets the defaults throughout.
  const auto* manifest_ptr = member(answer, "manifest");
  if (!manifest_ptr) return std::unexpected(std::string("Bloc « manifest » manquant dans la recette IA."));
  const nlohmann::json& manifest = *manifest_ptr;
  auto& m = r.manifest;
  m.container_fields = field_list(manifest, "containerFields", options.container_fields);
  // Defaults go in first and each bound is overridden on its own: {"min": 5} gives 5 and 200, and
  // a "max" of "50" written as text leaves 200.
  m.count_min = 1;
  m.count_max = 200;
  if (const auto* cc = member(manifest, "countConstraints")) {
    if (const auto* v = member(*cc, "min"); v && count_value(*v)) m.count_min = *count_value(*v);
    if (const auto* v = member(*cc, "max"); v && count_value(*v)) m.count_max = *count_value(*v);
  }
  const auto* name = member(manifest, "name");
  m.name = name && name->is_string() ? name->get<std::string>() : std::string("Recette sans nom");
  const auto* layout = member(manifest, "layoutType");
  // An empty string in the answer is kept; the hint steps in only when the value is missing or not
  // a string.
  m.layout_type = layout && layout->is_string() ? layout->get<std::string>() : options.layout_hint;
  m.front_matter_fields = field_list(manifest, "frontMatterFields", options.front_matter_fields);
  const auto* sep = member(manifest, "separator");
  m.separator = sep && sep->is_string() ? sep->get<std::string>() : std::string();
  const auto* suggested = member(manifest, "suggestedCount");
  // A suggestion such as 12.5 is no count and becomes 20. The value is not compared with the
  // bounds read above.
  m.suggested_count = suggested && count_value(*suggested) ? *count_value(*suggested) : 20;
  if (const auto* w = member(manifest, "warnings"); w && w->is_array()) m.warnings = json_string_list(*w);
  return r;
}

}  // namespace vz::resource_studio
