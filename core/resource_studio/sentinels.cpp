/*
 * Checks that a recipe container and its declared fields agree, using one table that ties each
 * field name to its sentinel. A first pass goes through the declared fields and demands exactly
 * one sentinel for each; a second goes through the table and rejects sentinels nobody declared.
 * Names are lower-cased through ICU before they are compared.
 */
#include <algorithm>
#include <array>

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "core/json/writer.hpp"
#include "core/resource_studio/recipes.hpp"
#include "core/util/utf8.hpp"

namespace vz::resource_studio {

namespace {

struct FieldSentinel {
  std::string_view field;
  std::string_view sentinel;
};
constexpr std::array<FieldSentinel, 4> kFields{{{"enonce", "@@ENONCE@@"},
                                                {"reponse", "@@REPONSE@@"},
                                                {"details", "@@DETAILS@@"},
                                                {"theme", "@@THEME@@"}}};

// Counts without overlap, resuming after each match. `what` must not be empty, since the search
// would then never advance.
std::size_t count_occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

std::string lower_case_full(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the machine's language; under Turkish rules
  // "I" would become a dotless i and "DETAILS" would no longer match.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::expected<void, std::string> validate_recipe_sentinels(std::string_view container,
                                                           const std::vector<std::string>& fields) {
  std::vector<std::string_view> accepted;
  for (const auto& entry : fields) {
    // " Enonce " matches enonce, but "Énoncé" does not, because accents survive lower-casing.
    // Messages quote the entry as it was declared.
    const std::string key = lower_case_full(util::trim_ws(entry));
    const FieldSentinel* found = nullptr;
    for (const auto& f : kFields)
      if (f.field == key) found = &f;
    if (!found)
      return std::unexpected("Champ inconnu « " + entry +
                             " » : aucun champ de recipient ne correspond (attendus : enonce, reponse, details, theme).");
    const std::size_t n = count_occurrences(container, found->sentinel);
    if (n == 0)
      return std::unexpected("Sentinelle manquante : le champ « " + entry + " » est déclaré mais sa sentinelle " +
                             std::string(found->sentinel) + " est absente du recipient.");
    if (n > 1)
      return std::unexpected("Sentinelle en double : " + std::string(found->sentinel) + " apparaît " + json::number_text(n) +
                             " fois dans le recipient (attendu : 1).");
    // The stored view points at a literal in kFields, so it outlives this iteration. A field
    // declared twice passes, as the count concerns the container and not the list.
    accepted.push_back(found->sentinel);
  }
  // "@@NUM@@" has no row in the table, which is why it is never reported here.
  for (const auto& f : kFields) {
    if (std::find(accepted.begin(), accepted.end(), f.sentinel) != accepted.end()) continue;
    if (container.find(f.sentinel) != std::string_view::npos)
      return std::unexpected("Sentinelle non déclarée : " + std::string(f.sentinel) +
                             " est présente dans le recipient mais ne figure pas dans les champs déclarés. "
                             "Ajoutez le champ correspondant ou retirez la sentinelle.");
  }
  return {};
}

}  // namespace vz::resource_studio
