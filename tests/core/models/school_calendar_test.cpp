// The school calendar: the five periods of every year and zone, the days with classes held against
// the ministry's published calendars, refusals, the day before a date.
#include "core/models/school_calendar.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/models/planning_sessions.hpp"
#include "core/util/time.hpp"
#include "core/util/civil_date.hpp"

namespace vz::models {
namespace {

using Range = std::pair<std::string, std::string>;

TEST(SchoolCalendar, FivePeriodsOfEveryYearAndZone) {
  struct Case {
    std::string year, zone;
    std::vector<Range> periods;
  };
  // Each period runs from the day classes resume to the day before the next holiday.
  const std::vector<Case> cases = {
      {"2024-2025", "A", {{"01_09_2024", "18_10_2024"}, {"04_11_2024", "20_12_2024"}, {"06_01_2025", "21_02_2025"}, {"10_03_2025", "18_04_2025"}, {"05_05_2025", "04_07_2025"}}},
      {"2024-2025", "B", {{"01_09_2024", "18_10_2024"}, {"04_11_2024", "20_12_2024"}, {"06_01_2025", "07_02_2025"}, {"24_02_2025", "04_04_2025"}, {"22_04_2025", "04_07_2025"}}},
      {"2024-2025", "C", {{"01_09_2024", "18_10_2024"}, {"04_11_2024", "20_12_2024"}, {"06_01_2025", "14_02_2025"}, {"03_03_2025", "11_04_2025"}, {"28_04_2025", "04_07_2025"}}},
      {"2025-2026", "A", {{"01_09_2025", "17_10_2025"}, {"03_11_2025", "19_12_2025"}, {"05_01_2026", "06_02_2026"}, {"23_02_2026", "03_04_2026"}, {"20_04_2026", "03_07_2026"}}},
      {"2025-2026", "b", {{"01_09_2025", "17_10_2025"}, {"03_11_2025", "19_12_2025"}, {"05_01_2026", "13_02_2026"}, {"02_03_2026", "10_04_2026"}, {"27_04_2026", "03_07_2026"}}},
      {"2025-2026", "C", {{"01_09_2025", "17_10_2025"}, {"03_11_2025", "19_12_2025"}, {"05_01_2026", "20_02_2026"}, {"09_03_2026", "17_04_2026"}, {"04_05_2026", "03_07_2026"}}},
      {"2026-2027", "A", {{"01_09_2026", "16_10_2026"}, {"02_11_2026", "18_12_2026"}, {"04_01_2027", "12_02_2027"}, {"01_03_2027", "09_04_2027"}, {"26_04_2027", "02_07_2027"}}},
      {"2026-2027", "B", {{"01_09_2026", "16_10_2026"}, {"02_11_2026", "18_12_2026"}, {"04_01_2027", "19_02_2027"}, {"08_03_2027", "16_04_2027"}, {"03_05_2027", "02_07_2027"}}},
      {"2026-2027", "c", {{"01_09_2026", "16_10_2026"}, {"02_11_2026", "18_12_2026"}, {"04_01_2027", "05_02_2027"}, {"22_02_2027", "02_04_2027"}, {"19_04_2027", "02_07_2027"}}},
  };
  const std::vector<std::string> after = {"Toussaint", "Noel", "Hiver", "Printemps", "Ete"};
  for (const auto& c : cases) {
    auto periods = get_school_periods(c.zone, c.year);
    ASSERT_EQ(periods.size(), 5u) << c.year << c.zone;
    auto holidays = school_holidays(c.zone, c.year);
    ASSERT_EQ(holidays.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
      const auto& p = periods[k];
      EXPECT_EQ(p.label, "Periode " + std::to_string(k + 1));
      EXPECT_EQ(Range(p.start, p.end), c.periods[k]) << c.year << c.zone << " period " << k + 1;
      EXPECT_EQ(p.period_number, k + 1);
      EXPECT_EQ(p.vacation_after, after[k]);
      EXPECT_EQ(holidays[k].label, after[k]);
      if (k > 0) EXPECT_EQ(p.start, holidays[k - 1].end);
    }
  }
  EXPECT_EQ(to_ordered_json(get_school_periods("A", "2024-2025")[0]).dump(),
            R"({"label":"Periode 1","start":"01_09_2024","end":"18_10_2024","periodNumber":1,"vacationAfter":"Toussaint"})");
  EXPECT_EQ(get_available_school_years(), (std::vector<std::string>{"2024-2025", "2025-2026", "2026-2027"}));
}

// The ministry's calendars of 2024-2025, 2025-2026 and 2026-2027, written out here from the
// published texts: each holiday from the Saturday classes end to the day they resume, the public
// holidays of the school weeks, and the Friday after Ascension ("les classes vaqueront").
using Ymd = util::CalendarDate;
struct Holiday {
  Ymd start, resume;
};
struct MinistryYear {
  std::string year;
  Ymd first_day, summer;
  std::vector<Holiday> shared;  // Toussaint, Noel: every zone
  Holiday winter[3], spring[3];  // zones A, B, C
  std::vector<Ymd> days_off;     // public holidays on weekdays, the Ascension bridge
  Ymd ascension;
};
const std::vector<MinistryYear>& ministry() {
  static const std::vector<MinistryYear> years = {
      {"2024-2025", {2024, 9, 1}, {2025, 7, 5},
       {{{2024, 10, 19}, {2024, 11, 4}}, {{2024, 12, 21}, {2025, 1, 6}}},
       {{{2025, 2, 22}, {2025, 3, 10}}, {{2025, 2, 8}, {2025, 2, 24}}, {{2025, 2, 15}, {2025, 3, 3}}},
       {{{2025, 4, 19}, {2025, 5, 5}}, {{2025, 4, 5}, {2025, 4, 22}}, {{2025, 4, 12}, {2025, 4, 28}}},
       {{2024, 11, 11}, {2025, 4, 21}, {2025, 5, 1}, {2025, 5, 8}, {2025, 5, 29}, {2025, 5, 30}, {2025, 6, 9}},
       {2025, 5, 29}},
      {"2025-2026", {2025, 9, 1}, {2026, 7, 4},
       {{{2025, 10, 18}, {2025, 11, 3}}, {{2025, 12, 20}, {2026, 1, 5}}},
       {{{2026, 2, 7}, {2026, 2, 23}}, {{2026, 2, 14}, {2026, 3, 2}}, {{2026, 2, 21}, {2026, 3, 9}}},
       {{{2026, 4, 4}, {2026, 4, 20}}, {{2026, 4, 11}, {2026, 4, 27}}, {{2026, 4, 18}, {2026, 5, 4}}},
       {{2025, 11, 11}, {2026, 4, 6}, {2026, 5, 1}, {2026, 5, 8}, {2026, 5, 14}, {2026, 5, 15}, {2026, 5, 25}},
       {2026, 5, 14}},
      {"2026-2027", {2026, 9, 1}, {2027, 7, 3},
       {{{2026, 10, 17}, {2026, 11, 2}}, {{2026, 12, 19}, {2027, 1, 4}}},
       {{{2027, 2, 13}, {2027, 3, 1}}, {{2027, 2, 20}, {2027, 3, 8}}, {{2027, 2, 6}, {2027, 2, 22}}},
       {{{2027, 4, 10}, {2027, 4, 26}}, {{2027, 4, 17}, {2027, 5, 3}}, {{2027, 4, 3}, {2027, 4, 19}}},
       {{2026, 11, 11}, {2027, 3, 29}, {2027, 5, 6}, {2027, 5, 7}, {2027, 5, 17}},
       {2027, 5, 6}},
  };
  return years;
}
Ymd plus(const Ymd& d, long long n) { return util::civil_from_days(util::days_from_civil(d) + n); }
const char* const kZones[] = {"A", "B", "C"};

TEST(SchoolCalendar, DaysWithClassesAreTheMinistrysOfEveryYearAndZone) {
  for (const auto& y : ministry()) {
    for (int z = 0; z < 3; ++z) {
      const std::string zone = kZones[z];
      SCOPED_TRACE(y.year + " zone " + zone);
      std::vector<Holiday> holidays = y.shared;
      holidays.push_back(y.winter[z]);
      holidays.push_back(y.spring[z]);
      holidays.push_back({y.summer, {y.summer.year, 9, 1}});
      // Each holiday: the Friday before is a school day; its first Saturday, the Monday after it
      // and the Saturday before classes resume are not; the day classes resume is one.
      for (const auto& h : holidays) {
        const std::string at = format_session_date(h.start);
        EXPECT_TRUE(is_school_day(plus(h.start, -1), zone)) << "Friday before " << at;
        EXPECT_FALSE(is_school_day(h.start, zone)) << at;
        EXPECT_FALSE(is_school_day(plus(h.start, 2), zone)) << "Monday after " << at;
        EXPECT_FALSE(is_school_day(plus(h.resume, -2), zone)) << "Saturday before " << format_session_date(h.resume);
        EXPECT_TRUE(is_school_day(h.resume, zone)) << "resumption " << format_session_date(h.resume);
      }
      // The Ascension bridge: Thursday and Friday off, the Wednesday before and the Monday after
      // are school days, in every zone.
      EXPECT_TRUE(is_school_day(plus(y.ascension, -1), zone));
      EXPECT_FALSE(is_school_day(y.ascension, zone));
      EXPECT_FALSE(is_school_day(plus(y.ascension, 1), zone)) << "Friday after Ascension";
      EXPECT_TRUE(is_school_day(plus(y.ascension, 4), zone));

      // A class taught every weekday over the year has exactly the ministry's school days.
      std::set<long long> off;
      for (const auto& d : y.days_off) off.insert(util::days_from_civil(d));
      std::vector<Ymd> expected;
      for (long long d = util::days_from_civil(y.first_day); d < util::days_from_civil(y.summer); ++d) {
        const Ymd day = util::civil_from_days(d);
        bool in_holiday = off.contains(d) || util::weekday(day) > 4;
        for (const auto& h : holidays)
          in_holiday = in_holiday || (d >= util::days_from_civil(h.start) && d < util::days_from_civil(h.resume));
        if (!in_holiday) expected.push_back(day);
      }
      ClassConfig cls;
      for (const char* day : {"lun", "mar", "mer", "jeu", "ven"}) cls.schedule.push_back(ScheduleSlot{day, 1});
      PlanningConfig cfg;
      std::vector<Ymd> got;
      for (const auto& s : enumerate_class_days(cfg, "c", cls, y.first_day, plus(y.summer, -1), zone))
        got.push_back(s.date);
      EXPECT_EQ(got, expected);
    }
  }
}

// The Friday after Ascension is off in every zone and for a class that follows no zone.
TEST(SchoolCalendar, AscensionBridgeIsADayWithoutClass) {
  for (const auto& y : ministry()) {
    const Ymd friday = plus(y.ascension, 1);
    EXPECT_TRUE(is_day_without_class(friday)) << format_session_date(friday);
    EXPECT_FALSE(is_public_holiday(friday));
    EXPECT_TRUE(is_school_day(plus(y.ascension, 4), ""));
    ClassConfig cls;
    cls.schedule.push_back(ScheduleSlot{"ven", 1});
    // From the Wednesday before to the Friday a week later: only that second Friday.
    const auto sessions = enumerate_class_sessions(cls, plus(y.ascension, -1), plus(y.ascension, 8));
    std::vector<Ymd> dates;
    for (const auto& s : sessions) dates.push_back(s.date);
    EXPECT_EQ(dates, (std::vector<Ymd>{plus(y.ascension, 8)})) << y.year;
  }
}

TEST(SchoolCalendar, UnknownZonesAndYearsGiveNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D", "2025-2026"}, {"", "2025-2026"}, {" A", "2025-2026"}, {"AB", "2025-2026"},
      {"A", "2023-2024"}, {"A", "2025/2026"}, {"A", "2025-2026 "},
  };
  for (const auto& [zone, year] : cases) {
    EXPECT_TRUE(get_school_periods(zone, year).empty()) << zone << "|" << year;
    EXPECT_TRUE(school_holidays(zone, year).empty()) << zone << "|" << year;
  }
}

TEST(SchoolCalendar, DayBefore) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01_03_2024", "29_02_2024"}, {"01_03_2100", "28_02_2100"}, {"01_03_2000", "29_02_2000"},
      {"01_03_2025", "28_02_2025"}, {"01_01_2025", "31_12_2024"}, {"1_9_2025", "31_08_2025"},
      {"01_01_0999", "31_12_998"},
      // Not dates: unchanged.
      {"31_02_2025", "31_02_2025"}, {"00_01_2025", "00_01_2025"}, {"2025-01-01", "2025-01-01"},
      {"01_01", "01_01"}, {"01_01_2025_x", "01_01_2025_x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(day_before(in), out) << in;
}

}  // namespace
}  // namespace vz::models
