/*
 * Builds a LaTeX text with numbered slots from a recipe, and later fills those slots with items.
 * Building joins the header, one copy of the container per item and the footer, turning each
 * sentinel into a marker such as %question3. Filling finds the highest slot number, checks it
 * against the limit and the item count, then puts the items in by rank. The markers are the only
 * link between the two steps, so their spelling must agree in both.
 */
#include <algorithm>
#include <array>
#include <ctime>

#include "core/json/writer.hpp"
#include "core/latex/model_builder.hpp"
#include "core/latex/substitution.hpp"
#include "core/latex/text.hpp"
#include "core/resource_studio/recipes.hpp"
#include "core/resource_studio/resource_set.hpp"

namespace vz::resource_studio {

namespace {

std::string two_digits(int n) {
  std::string s = json::number_text(static_cast<std::uint64_t>(n < 0 ? 0 : n));
  return s.size() < 2 ? "0" + s : s;
}

std::string local_date_time(util::SystemTime now) {
  // The cast brings the time to the system clock's own precision, the one to_time_t takes. The
  // result is shown in the machine's local time zone.
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(now));
  std::tm tm{};
  localtime_r(&t, &tm);
  return two_digits(tm.tm_mday) + "/" + two_digits(tm.tm_mon + 1) + "/" + json::number_text(tm.tm_year + 1900) + " " +
         two_digits(tm.tm_hour) + ":" + two_digits(tm.tm_min);
}

// A comment line stays one line: line ends become spaces.
std::string one_line(std::string_view text) {
  // A line end inside the text would close the TeX comment and let the rest be typeset. "\r\n"
  // gives two spaces.
  std::string s(text);
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

// The marker must begin with '%', as the search tests nothing else, and the text it views must
// outlive the replacement.
struct Placeholder {
  std::string_view marker;
  std::string value;
};

// Every marker replaced in one left-to-right pass: an inserted value is never searched again.
std::string replace_placeholders(std::string_view text, const std::vector<Placeholder>& list) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Placeholder* hit = nullptr;
    if (text[i] == '%')
      for (const auto& p : list)
        if (text.substr(i, p.marker.size()) == p.marker) {
          hit = &p;
          break;
        }
    if (hit) {
      out += hit->value;
      i += hit->marker.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The highest number written right after `marker`, every digit read.
std::size_t highest_after(std::string_view text, std::string_view marker) {
  std::size_t best = 0;
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    std::size_t p = at + marker.size();
    std::size_t n = 0;
    bool any = false;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
      any = true;
      // Growth stops once n passes 100000000, so n never exceeds 1000000009 and a long run of
      // digits cannot wrap round to a small number that would pass the slot limit.
      n = n > 100000000 ? n : n * 10 + static_cast<std::size_t>(text[p] - '0');
      ++p;
    }
    if (any) best = std::max(best, n);
  }
  return best;
}

}  // namespace

// Zero passes here; build_fixed_tex refuses it separately.
std::expected<void, std::string> check_item_count(std::uint32_t count) {
  if (count > kMaxItemCount)
    return std::unexpected("Le nombre d'items ne peut pas dépasser " + json::number_text(kMaxItemCount) + ".");
  return {};
}

// Filling makes one replacement pass per slot number, so a lone "%theme90000000" would otherwise
// cost ninety million passes.
std::expected<void, std::string> check_slot_count(std::size_t highest_slot) {
  if (highest_slot > kMaxItemCount)
    return std::unexpected("Le modèle compte trop d'emplacements numérotés (" + json::number_text(highest_slot) + ") : " +
                           json::number_text(kMaxItemCount) + " au plus.");
  return {};
}

// A bare '%' would comment out the rest of its line. Backslashes, braces and '$' go through
// unchanged, so commands and formulas keep their effect: "50% & $x$" becomes "50\% \& $x$".
std::string escape_latex_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&' || c == '%' || c == '#' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::expected<std::string, std::string> build_fixed_tex(const DocumentRecipeDto& recipe, std::uint32_t count,
                                                        const FrontMatterDto& front, util::SystemTime now) {
  if (count == 0) return std::unexpected(std::string("Le nombre d'items doit être au moins 1."));
  if (auto ok = check_item_count(count); !ok) return std::unexpected(ok.error());
  if (auto ok = validate_recipe_sentinels(recipe.container, recipe.manifest.container_fields); !ok)
    return std::unexpected(ok.error());

  // The block has no final line end: whatever follows %metadata in the header continues its last
  // comment line.
  const std::string block = "% Ressource: " + one_line(recipe.manifest.name) + "\n% Genere le: " +
                            local_date_time(now) + "\n% Nombre d'items: " + json::number_text(count);
  // Only the header has these placeholders replaced; the container and footer are copied without
  // this step.
  std::string out = replace_placeholders(recipe.header, {{"%titre%", escape_latex_text(front.titre)},
                                                         {"%sousTitre%", escape_latex_text(front.sous_titre)},
                                                         {"%consigne%", escape_latex_text(front.consigne)},
                                                         {"%date%", escape_latex_text(front.date)},
                                                         {"%metadata", block}});
  for (std::uint32_t i = 1; i <= count; ++i) {
    const std::string n = json::number_text(i);
    // The inserted markers hold no "@@", so no replacement can create a sentinel for a later one.
    std::string copy = latex::replace_all(recipe.container, "@@ENONCE@@", "%question" + n);
    copy = latex::replace_all(copy, "@@REPONSE@@", "%reponse" + n);
    copy = latex::replace_all(copy, "@@DETAILS@@", "%details" + n);
    copy = latex::replace_all(copy, "@@THEME@@", "%theme" + n);
    copy = latex::replace_all(copy, "@@NUM@@", n);
    out += copy;
    // The separator stands between copies, not after the last: three items give two separators.
    if (i < count) out += recipe.manifest.separator;
  }
  out += recipe.footer;
  return out;
}

// This is the highest number, not a count of slots: a text with only %question1 and %theme4 gives
// 4.
std::size_t highest_fixed_slot(std::string_view text) {
  std::size_t best = 0;
  for (std::string_view marker : {"%question", "%reponse", "%details", "%theme"})
    best = std::max(best, highest_after(text, marker));
  return best;
}

// Counts statement slots alone, so a %theme9 beyond the last %question does not raise the
// capacity.
std::size_t model_capacity(std::string_view model) { return highest_after(model, "%question"); }

std::string fill_theme_slots(std::string_view text, const std::vector<models::SingleQuestion>& questions) {
  std::string out(text);
  const std::size_t last = std::max<std::size_t>(highest_after(text, "%theme"), models::kMaxQuestions);
  // Going down from the highest number, %theme12 is gone before %theme1 is looked for, so the
  // shorter marker cannot match inside the longer. Numbers past the last question get an empty
  // text, which clears their slots.
  for (std::size_t i = last; i >= 1; --i) {
    const std::string theme = i <= questions.size() ? escape_latex_text(questions[i - 1].theme) : std::string();
    out = latex::replace_slot(out, "%theme" + json::number_text(i), theme);
  }
  return out;
}

std::expected<std::string, std::string> populate_fixed_tex(std::string_view fixed_tex,
                                                           const std::vector<ResourceItemDto>& items) {
  const std::size_t slots = highest_fixed_slot(fixed_tex);
  if (auto ok = check_slot_count(slots); !ok) return std::unexpected(ok.error());
  // Fewer items than slots is accepted; only a surplus, which would lose items, is refused.
  if (items.size() > slots)
    return std::unexpected("Le document ne compte que " + json::number_text(slots) + " emplacement(s), mais la ressource compte " +
                           json::number_text(items.size()) + " items.");
  // Slots follow rank, not num: items numbered 7, 2 and 4 go to slots 3, 1 and 2. Items with equal
  // num keep their given order.
  std::vector<ResourceItemDto> sorted = items;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ResourceItemDto& a, const ResourceItemDto& b) { return a.num < b.num; });
  const auto questions = items_to_questions(sorted);
  // Both fills use the same sorted list, so a slot's theme and statement come from one item.
  return fill_theme_slots(latex::fill_all_question_slots(fixed_tex, questions), questions);
}

}  // namespace vz::resource_studio
