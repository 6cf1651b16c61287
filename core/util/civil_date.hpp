#pragma once
// Calendar dates and civil-day arithmetic (proleptic Gregorian).
//
//   auto next = vz::util::civil_from_days(vz::util::days_from_civil({2025, 9, 15}) + 7);  // 22 September
//   vz::util::weekday({2025, 9, 15});                                                       // 0: a Monday

namespace vz::util {

struct CalendarDate {
  int year;        // proleptic Gregorian, may be negative
  unsigned month;  // 1-12
  unsigned day;    // 1-31
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

bool is_leap_year(int year);
unsigned days_in_month(int year, unsigned month);  // 0 for a month outside 1-12

// Day of the week, 0 = Monday ... 6 = Sunday; days since 1970-01-01 (may be negative).
unsigned weekday(const CalendarDate& d);
long long days_from_civil(const CalendarDate& d);
CalendarDate civil_from_days(long long days);

}  // namespace vz::util
