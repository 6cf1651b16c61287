// The built-in school calendar.
#include "core/models/school_calendar.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "core/json/fields.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/util/civil_date.hpp"

namespace vz::models {
namespace {

// Answers calendar questions from one built-in table of school years, whose texts are all
// DD_MM_YYYY. Holiday and period queries pick the row by year and the column by zone and give
// texts back; each period is the stretch between two holidays. Day queries work on day numbers
// instead: the table is converted once, on first use, and shared by later calls. A date is tested
// against the public holidays, then the days off of every zone, then the zone's own holidays. In
// each pair the first text is the first day off and the second the day classes resume.
struct YearRow {
  std::string_view year;
  std::string_view first_day;
  std::string_view toussaint[2];
  std::string_view noel[2];
  std::string_view hiver[3][2];      // zones A, B, C
  std::string_view printemps[3][2];  // zones A, B, C
  std::string_view ete[2];
  // The days the ministry's calendar gives off in every zone beyond the public holidays: the Friday
  // after Ascension ("les classes vaqueront").
  std::string_view days_off[1];
};

// Every text here must parse as a date, because day_table dereferences the parsed result without
// testing it. The summer of a row ends on the first_day of the next row (01_09_2025, then
// 01_09_2026), which leaves no gap between years.
constexpr std::array<YearRow, 3> kCalendar = {{
    {"2024-2025",
     "01_09_2024",
     {"19_10_2024", "04_11_2024"},
     {"21_12_2024", "06_01_2025"},
     {{"22_02_2025", "10_03_2025"}, {"08_02_2025", "24_02_2025"}, {"15_02_2025", "03_03_2025"}},
     {{"19_04_2025", "05_05_2025"}, {"05_04_2025", "22_04_2025"}, {"12_04_2025", "28_04_2025"}},
     {"05_07_2025", "01_09_2025"},
     {"30_05_2025"}},
    {"2025-2026",
     "01_09_2025",
     {"18_10_2025", "03_11_2025"},
     {"20_12_2025", "05_01_2026"},
     {{"07_02_2026", "23_02_2026"}, {"14_02_2026", "02_03_2026"}, {"21_02_2026", "09_03_2026"}},
     {{"04_04_2026", "20_04_2026"}, {"11_04_2026", "27_04_2026"}, {"18_04_2026", "04_05_2026"}},
     {"04_07_2026", "01_09_2026"},
     {"15_05_2026"}},
    {"2026-2027",
     "01_09_2026",
     {"17_10_2026", "02_11_2026"},
     {"19_12_2026", "04_01_2027"},
     {{"13_02_2027", "01_03_2027"}, {"20_02_2027", "08_03_2027"}, {"06_02_2027", "22_02_2027"}},
     {{"10_04_2027", "26_04_2027"}, {"17_04_2027", "03_05_2027"}, {"03_04_2027", "19_04_2027"}},
     {"03_07_2027", "01_09_2027"},
     {"07_05_2027"}},
}};

// Matches the whole text exactly. The pointer aims into the constant table, so it stays valid for
// the life of the program.
const YearRow* find_year(std::string_view year) {
  for (const auto& row : kCalendar)
    if (row.year == year) return &row;
  return nullptr;
}

// The zone upper-cased: only a single letter a-c / A-C can name a zone, and no other character
// upper-cases to one of them, so the index of the zone or -1.
int zone_index(std::string_view zone) {
  // An empty zone stops here, before zone[0] is read.
  if (zone.size() != 1) return -1;
  char c = zone[0];
  if (c >= 'a' && c <= 'c') c = static_cast<char>(c - 'a' + 'A');
  // A gives 0, B 1 and C 2, the order of the zone columns in YearRow.
  if (c >= 'A' && c <= 'C') return c - 'A';
  return -1;
}

}  // namespace

std::vector<SchoolHoliday> school_holidays(std::string_view zone, std::string_view school_year) {
  const YearRow* row = find_year(school_year);
  const int z = zone_index(zone);
  // Both lookups must succeed before the row is dereferenced and z used as an index.
  if (!row || z < 0) return {};
  auto h = [](std::string_view label, const std::string_view (&d)[2]) {
    return SchoolHoliday{std::string(label), std::string(d[0]), std::string(d[1])};
  };
  // get_school_periods relies on this chronological order, and its fifth period ends where summer
  // starts.
  return {h("Toussaint", row->toussaint), h("Noel", row->noel), h("Hiver", row->hiver[z]),
          h("Printemps", row->printemps[z]), h("Ete", row->ete)};
}

// Walks the holidays in order, carrying the resume day of one as the start of the next period. For
// zone B in 2025-2026, period 1 runs from 01_09_2025 to 17_10_2025, and period 2 from 03_11_2025
// to 19_12_2025, the day before the Noel holiday.
std::vector<SchoolPeriod> get_school_periods(std::string_view zone, std::string_view school_year) {
  const YearRow* row = find_year(school_year);
  auto holidays = school_holidays(zone, school_year);
  // An unknown zone shows up here as an empty holiday list, so the loop below can index five
  // entries.
  if (!row || holidays.size() < 5) return {};
  std::vector<SchoolPeriod> out;
  std::string start(row->first_day);
  for (std::size_t k = 0; k < 5; ++k) {
    SchoolPeriod p;
    p.label = "Periode " + std::to_string(k + 1);
    p.start = start;
    p.end = day_before(holidays[k].start);
    p.period_number = static_cast<std::uint8_t>(k + 1);
    p.vacation_after = holidays[k].label;
    out.push_back(std::move(p));
    // Must come after p.start has been taken, since it prepares the next turn.
    start = holidays[k].end;
  }
  return out;
}

std::vector<std::string> get_available_school_years() {
  std::vector<std::string> out;
  for (const auto& row : kCalendar) out.emplace_back(row.year);
  return out;
}

std::string day_before(std::string_view date) {
  auto d = parse_session_date(date);
  if (!d) return std::string(date);
  // Going through day numbers handles month and year ends: 01_01_2026 gives 31_12_2025.
  return format_session_date(util::civil_from_days(util::days_from_civil(*d) - 1));
}

nlohmann::ordered_json to_ordered_json(const SchoolPeriod& p) {
  return json::write_fields(
      p, [](auto& r, auto&& f) { VZ_FIELDS(f, r, label, start, end, period_number, vacation_after); },
      json::Naming::Camel);
}

namespace {

// Easter Sunday of a Gregorian year (anonymous Gregorian algorithm).
util::CalendarDate easter_sunday(int y) {
  // For 2025: a = 11, b = 20, c = 25, h = 23, l = 6 and m = 0, so the sum below is 143, giving
  // month 143 / 31 = 4 and day 143 % 31 + 1 = 20, that is 20 April.
  const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
  return util::CalendarDate{y, static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

}  // namespace

bool is_public_holiday(const util::CalendarDate& date) {
  // Pairs of month, then day.
  static constexpr std::pair<unsigned, unsigned> kFixed[] = {{1, 1}, {5, 1}, {5, 8}, {7, 14}, {8, 15}, {11, 1}, {11, 11}, {12, 25}};
  for (const auto& [m, d] : kFixed)
    if (date.month == m && date.day == d) return true;
  // The Easter formula needs remainders that are not negative, and % follows the sign of the year,
  // so from year 0 down only the fixed dates count.
  if (date.year <= 0) return false;
  const long long easter = util::days_from_civil(easter_sunday(date.year));
  const long long z = util::days_from_civil(date);
  // Easter Monday, Ascension and Whit Monday. With Easter on 20 April 2025 these are 21 April, 29
  // May and 9 June.
  return z == easter + 1 || z == easter + 39 || z == easter + 50;
}

namespace {

// The table as day numbers, built once: the days off of every year, and for each zone the holidays
// as [first day, day classes resume).
struct DayTable {
  std::vector<long long> days_off;
  std::vector<std::pair<long long, long long>> holidays[3];
};

const DayTable& day_table() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const DayTable table = [] {
    DayTable t;
    auto day = [](std::string_view text) { return util::days_from_civil(*parse_session_date(text)); };
    for (const auto& row : kCalendar) {
      for (std::string_view off : row.days_off) t.days_off.push_back(day(off));
      for (int z = 0; z < 3; ++z) {
        const std::string_view* spans[] = {row.toussaint, row.noel, row.hiver[z], row.printemps[z], row.ete};
        // The spans of all years go into one list per zone, so a lookup needs no school year.
        for (const std::string_view* span : spans) t.holidays[z].emplace_back(day(span[0]), day(span[1]));
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

bool is_day_without_class(const util::CalendarDate& date) {
  if (is_public_holiday(date)) return true;
  const long long z = util::days_from_civil(date);
  for (long long off : day_table().days_off)
    if (off == z) return true;
  return false;
}

bool is_school_day(const util::CalendarDate& date, std::string_view zone) {
  if (is_day_without_class(date)) return false;
  const int z = zone_index(zone);
  // Has to precede the loop, where -1 would index outside the array.
  if (z < 0) return true;
  const long long day = util::days_from_civil(date);
  for (const auto& [a, b] : day_table().holidays[z])
    if (day >= a && day < b) return false;
  return true;
}

}  // namespace vz::models
