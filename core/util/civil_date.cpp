// Civil-day arithmetic of the proleptic Gregorian calendar.
#include "core/util/civil_date.hpp"

namespace vz::util {

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return len[month - 1];
}

// Counts years from March, so that a leap day ends its year and month lengths follow one formula.
// 1970-01-01 becomes year 1969, day 306: era 4, yoe 369, doe 135080, and 584388 + 135080 - 719468
// gives 0.
long long days_from_civil(const CalendarDate& d) {
  long long y = d.year;
  const long long m = d.month;
  y -= m <= 2;
  // Rounds down for negative years: -1 gives era -1 and yoe 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarDate civil_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes out the leap days first, so that the era's last day, 146096, still gives year 399 and
  // not 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  return CalendarDate{static_cast<int>(y), static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

unsigned weekday(const CalendarDate& d) {
  long long z = days_from_civil(d);  // 1970-01-01 was a Thursday (3 with Monday = 0)
  long long w = (z + 3) % 7;
  // The remainder takes the sign of z: day -4 gives -1, hence 6, a Sunday.
  if (w < 0) w += 7;
  return static_cast<unsigned>(w);
}

}  // namespace vz::util
