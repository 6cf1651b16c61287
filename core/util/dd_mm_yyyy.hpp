#pragma once
// The one "DD_MM_YYYY" date text: every session date, file name and argument goes through it.
//
//   auto d = vz::util::parse_dd_mm_yyyy("15_09_2025");   // std::expected<CalendarDate, std::string>
//   vz::util::format_dd_mm_yyyy(*d);                      // "15_09_2025"
#include <expected>
#include <string>
#include <string_view>

#include "core/util/civil_date.hpp"

namespace vz::util {

// "DD_MM_YYYY": three pieces split at "_"; day and month unsigned 32-bit decimal with an optional "+",
// year signed 32-bit with an optional "+" or "-"; a year of exactly two digits means 20YY, so
// "15_09_25" is 15 September 2025 (never the year 25). Error:
// "Date invalide '<input>' : format attendu DD_MM_YYYY (ex: 15_09_2025)".
std::expected<CalendarDate, std::string> parse_dd_mm_yyyy(std::string_view text);
// "DD_MM_YYYY" with two-digit day and month and a four-digit year (years outside 0-9999 as written).
std::string format_dd_mm_yyyy(const CalendarDate& d);

}  // namespace vz::util
