#pragma once
// School levels, "DD_MM_YYYY" dates and slugs.
//
//   vz::util::normalize_level("2nde B");        // "2nde"  (first level of the table it begins with)
//   auto d = vz::util::parse_dd_mm_yyyy("15_09_2025");   // std::expected<CalendarDate, std::string>
//   vz::util::slugify("Équations du 2nd degré");         // "equations-du-2nd-degre"
//   vz::util::is_safe_name("6A")                          // see path_check.hpp
#include <array>
#include <expected>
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

struct CalendarDate {
  int year;        // proleptic Gregorian, may be negative
  unsigned month;  // 1-12
  unsigned day;    // 1-31
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

bool is_leap_year(int year);
unsigned days_in_month(int year, unsigned month);  // 0 for a month outside 1-12

// "DD_MM_YYYY": three pieces split at "_"; day and month unsigned 32-bit decimal with an optional "+",
// year signed 32-bit with an optional "+" or "-"; a year of exactly two digits means 20YY, so
// "15_09_25" is 15 September 2025 (never the year 25). Error:
// "Date invalide '<input>' : format attendu DD_MM_YYYY (ex: 15_09_2025)".
std::expected<CalendarDate, std::string> parse_dd_mm_yyyy(std::string_view text);
// "DD_MM_YYYY" with two-digit day and month and a four-digit year (years outside 0-9999 as written).
std::string format_dd_mm_yyyy(const CalendarDate& d);

// Day of the week, 0 = Monday ... 6 = Sunday; days since 1970-01-01 (may be negative).
unsigned weekday(const CalendarDate& d);
long long days_from_civil(const CalendarDate& d);
CalendarDate civil_from_days(long long days);

// Slug: a-z, 0-9 and single "-" between runs (accented French letters folded to their plain letter,
// every other character a separator); may be empty.
std::string slugify(std::string_view text);

}  // namespace vz::util
