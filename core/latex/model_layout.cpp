#include "core/latex/model_layout.hpp"

#include <algorithm>
#include <optional>

#include "core/latex/model_builder.hpp"
#include "core/latex/substitution.hpp"

namespace vz::latex {

namespace {

const LayoutKind* generated_row(std::string_view id) {
  for (const auto& row : layout_kinds())
    if (row.generated && row.id == id) return &row;
  return nullptr;
}

// "% Modele <layout> pour ": the builder's first line.
const LayoutKind* declared_row(std::string_view text) {
  constexpr std::string_view kOpening = "% Modele ";
  if (!text.starts_with(kOpening)) return nullptr;
  std::string_view rest = text.substr(kOpening.size());
  const auto space = rest.find(' ');
  if (space == std::string_view::npos || !rest.substr(space).starts_with(" pour ")) return nullptr;
  return generated_row(rest.substr(0, space));
}

// "modele_<layout>_<n>", the names the shipped models have (any count: earlier versions shipped others),
// and "modele_<layout>", the name a model of one layout had before it carried its count.
const LayoutKind* shipped_name_row(std::string_view stem) {
  constexpr std::string_view kPrefix = "modele_";
  if (!stem.starts_with(kPrefix)) return nullptr;
  stem.remove_prefix(kPrefix.size());
  if (const LayoutKind* whole = generated_row(stem)) return whole;
  const auto last = stem.rfind('_');
  if (last == std::string_view::npos || last + 1 == stem.size()) return nullptr;
  const std::string_view count = stem.substr(last + 1);
  if (!std::ranges::all_of(count, [](char c) { return c >= '0' && c <= '9'; })) return nullptr;
  return generated_row(stem.substr(0, last));
}

}  // namespace

ModelLayout model_layout(std::string_view file_stem, std::string_view text) {
  const LayoutKind* row = declared_row(text);
  if (!row) row = shipped_name_row(file_stem);
  if (row) return {std::string(row->id), row->timer};
  return {"classic", has_timer_settings(text)};
}

}  // namespace vz::latex
