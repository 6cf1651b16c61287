#pragma once
// The French school-holiday calendar (school years 2024-2025 to 2026-2027, zones A, B and C, as the
// ministry published them), the days without class in every zone, and the five school periods of a
// year.
//
//   auto periods = vz::models::get_school_periods("b", "2025-2026");   // five periods, or empty
//   nlohmann::ordered_json j = vz::models::to_ordered_json(periods[0]);
//   // {"label":"Periode 1","start":"01_09_2025","end":"17_10_2025","periodNumber":1,"vacationAfter":"Toussaint"}
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/civil_date.hpp"

namespace vz::models {

struct SchoolHoliday {
  std::string label;  // Toussaint, Noel, Hiver, Printemps, Ete
  std::string start;  // the first day of the holiday (the Saturday classes end), DD_MM_YYYY
  std::string end;    // the day classes resume (not a holiday day)
  bool operator==(const SchoolHoliday&) const = default;
};

struct SchoolPeriod {
  std::string label;  // "Periode k"
  std::string start;
  std::string end;
  std::uint8_t period_number = 0;  // periodNumber, 1 to 5
  std::string vacation_after;      // vacationAfter
  bool operator==(const SchoolPeriod&) const = default;
};

// The five holidays of a year and zone in the order Toussaint, Noel, Hiver, Printemps, Ete; empty for
// a year that is not one of the three or a zone that is not A, B or C once upper-cased.
std::vector<SchoolHoliday> school_holidays(std::string_view zone, std::string_view school_year);
// The five periods, or empty.
std::vector<SchoolPeriod> get_school_periods(std::string_view zone, std::string_view school_year);
// "2024-2025", "2025-2026", "2026-2027".
std::vector<std::string> get_available_school_years();
// The day before a DD_MM_YYYY text (the year written without padding), or the text unchanged when
// it is not a date.
std::string day_before(std::string_view date);

// The French public holidays (jours feries) are never class days: 1 January, Easter Monday, 1 May,
// 8 May, Ascension Thursday, Whit Monday, 14 July, 15 August, 1 November, 11 November, 25 December
// (Easter by the Gregorian computus).
bool is_public_holiday(const util::CalendarDate& date);

// A day without class in every zone: a public holiday, or a day the ministry's calendar gives off
// for the year it belongs to (the Friday after Ascension: 30 May 2025, 15 May 2026, 7 May 2027).
bool is_day_without_class(const util::CalendarDate& date);

// Whether a class of zone `zone` has classes on that date: not a day without class
// (is_day_without_class), and not inside a holiday of the zone (from its first day to the day
// before classes resume) in any school year of the table, summer included. A zone that names none
// of A, B, C (empty, unknown) judges by the first rule alone, and so do dates the table does not
// cover. Every derivation of sessions from weekly slots asks this.
//
//   is_school_day({2025, 2, 24}, "A");   // false: zone A's winter holiday of 2024-2025
//   is_school_day({2025, 2, 24}, "B");   // true: zone B resumes that Monday
//   is_school_day({2025, 5, 30}, "");    // false: the Friday after Ascension
bool is_school_day(const util::CalendarDate& date, std::string_view zone);

// label, start, end, periodNumber, vacationAfter
nlohmann::ordered_json to_ordered_json(const SchoolPeriod& p);

}  // namespace vz::models
