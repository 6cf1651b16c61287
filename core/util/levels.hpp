#pragma once
// School levels: the table of level folders and the level a class name begins with. Dates are in
// dd_mm_yyyy.hpp and civil_date.hpp, slugs in slug.hpp.
//
//   vz::util::normalize_level("2nde B");        // "2nde"  (first level of the table it begins with)
#include <array>
#include <string>
#include <string_view>

namespace vz::util {

// Every level folder the program knows, one row each, in table order. `school` rows are class
// levels (the planning's, the monthly databases', the class folders'); `standard` ones are the
// seven collège and lycée général levels that the evaluation screens and the dashboard go through;
// a row that is not `school` ("brevet") is a template folder the previews accept only.
struct LevelRow {
  std::string_view folder;
  bool school;
  bool standard;
};
inline constexpr LevelRow kLevelTable[] = {
    {"6eme", true, true},   {"5eme", true, true},  {"4eme", true, true},   {"3eme", true, true},
    {"2nde", true, true},   {"1ere", true, true},  {"Tle", true, true},    {"2GT", true, false},
    {"1G", true, false},    {"TG", true, false},   {"2PRO", true, false},  {"1PRO", true, false},
    {"TPRO", true, false},  {"1STMG", true, false}, {"TSTMG", true, false}, {"brevet", false, false},
};

namespace detail {
template <auto Keep>
consteval std::size_t level_count() {
  std::size_t n = 0;
  for (const auto& row : kLevelTable) n += Keep(row) ? 1 : 0;
  return n;
}
template <auto Keep>
consteval auto level_folders() {
  std::array<std::string_view, level_count<Keep>()> out{};
  std::size_t i = 0;
  for (const auto& row : kLevelTable)
    if (Keep(row)) out[i++] = row.folder;
  return out;
}
}  // namespace detail

// The folders of the table's rows, in table order: every row (template previews), the class levels,
// the standard levels.
inline constexpr auto kPreviewLevels = detail::level_folders<[](const LevelRow&) { return true; }>();
inline constexpr auto kLevels = detail::level_folders<[](const LevelRow& r) { return r.school; }>();
inline constexpr auto kStandardLevels = detail::level_folders<[](const LevelRow& r) { return r.standard; }>();

// The first level of the table that `name` begins with (byte-wise, case-sensitive), else `name`.
std::string normalize_level(std::string_view name);
// The level `name` begins with, or empty.
std::string_view level_prefix(std::string_view name);

}  // namespace vz::util
