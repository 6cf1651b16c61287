#pragma once
// The colours of levels and themes, shared by the statistics screen and the template listings.
//
//   vz::evaluation::level_color("5eme");         // "#FF8E53"
//   vz::evaluation::palette_color("abc", 0);     // "#6D4C41" (position 1: "#795548")
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::evaluation {

extern const std::array<std::string_view, 36> kThemePalette;

// The colour of a level text (exact comparison); "#95A5A6" for any level without its own.
std::string level_color(std::string_view level);
// kThemePalette[(7 x h + position) mod 36], h the sum of (character position from 1) x (code point),
// all in wrapping unsigned 64-bit arithmetic.
std::string palette_color(std::string_view theme, std::uint64_t position);

}  // namespace vz::evaluation
