#include "core/latex/model_layout.hpp"

#include <algorithm>
#include <optional>

#include "core/latex/model_builder.hpp"
#include "core/latex/model_catalogue.hpp"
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

}  // namespace

ModelLayout model_layout(std::string_view file_stem, std::string_view text) {
  // What the builder wrote in the model wins: a generated model renamed by the teacher keeps its layout.
  const LayoutKind* row = declared_row(text);
  if (!row) row = generated_row(model_kind_from_file_name(file_stem));
  if (row) return {std::string(row->id), row->timer};
  return {"classic", has_timer_settings(text)};
}

}  // namespace vz::latex
