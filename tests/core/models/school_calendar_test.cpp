// The school calendar: the five periods of every year and zone, refusals, the day before a date.
#include "core/models/school_calendar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
      {"2024-2025", "A", {{"01_09_2024", "18_10_2024"}, {"04_11_2024", "20_12_2024"}, {"06_01_2025", "07_02_2025"}, {"24_02_2025", "04_04_2025"}, {"22_04_2025", "04_07_2025"}}},
      {"2024-2025", "B", {{"01_09_2024", "18_10_2024"}, {"04_11_2024", "20_12_2024"}, {"06_01_2025", "21_02_2025"}, {"10_03_2025", "18_04_2025"}, {"05_05_2025", "04_07_2025"}}},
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
