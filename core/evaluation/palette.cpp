// Level and theme colours.
#include "core/evaluation/palette.hpp"

#include <utility>

#include "core/util/utf8.hpp"

namespace vz::evaluation {

// Theme colours are computed from the text and a position, never stored, so reordering or resizing
// this list changes the colours themes already have. Level colours come from their own table and
// do not depend on it.
const std::array<std::string_view, 36> kThemePalette = {
    "#E53935", "#D32F2F", "#FF6D00", "#F4511E", "#FFB300", "#FDD835", "#C0CA33", "#9E9D24", "#7CB342",
    "#43A047", "#00897B", "#00ACC1", "#0097A7", "#00838F", "#039BE5", "#1E88E5", "#3949AB", "#5E35B1",
    "#512DA8", "#8E24AA", "#7B1FA2", "#D81B60", "#C2185B", "#AD1457", "#EC407A", "#F06292", "#6D4C41",
    "#795548", "#546E7A", "#455A64", "#00BFA5", "#00C853", "#AEEA00", "#FFD600", "#FF9100", "#FF3D00"};

std::string level_color(std::string_view level) {
  static constexpr std::pair<std::string_view, std::string_view> kColors[] = {
      {"6eme", "#FF6B6B"}, {"5eme", "#FF8E53"}, {"4eme", "#FFC53D"}, {"3eme", "#4ECDC4"},  {"2GT", "#45B7D1"},
      {"1G", "#6C5CE7"},   {"TG", "#A55EEA"},   {"1STMG", "#00B894"}, {"TSTMG", "#00CEC9"}};
  for (const auto& [name, color] : kColors)
    if (name == level) return std::string(color);
  return "#95A5A6";
}

std::string palette_color(std::string_view theme, std::uint64_t position) {
  std::uint64_t h = 0, k = 1;
  // "abc" gives 1 x 97 + 2 x 98 + 3 x 99 = 590; 7 x 590 = 4130, which is 26 modulo 36, hence
  // "#6D4C41" at position 0.
  for (char32_t c : util::decode_utf8(theme)) h += k++ * static_cast<std::uint64_t>(c);
  return std::string(kThemePalette[(7 * h + position) % kThemePalette.size()]);
}

}  // namespace vz::evaluation
