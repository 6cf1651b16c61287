// Publication instants in the local time zone, Paris time, with the clock-change days.
#include <gtest/gtest.h>

#include <ctime>

#include "core/sharing/schedule.hpp"
#include "core/util/civil_date.hpp"
#include "tests/support/support.hpp"

using namespace vz;
using namespace vz::sharing;

namespace {

struct ParisTime {
  test::ScopedEnv tz{"TZ", "Europe/Paris"};
  ParisTime() { tzset(); }
  ~ParisTime() { tzset(); }
};

util::SystemTime utc(int y, unsigned m, unsigned d, int h, int mi) {
  return util::SystemTime(std::chrono::seconds(days_from_civil({y, m, d}) * 86400 + h * 3600 + mi * 60));
}

}  // namespace

TEST(ComputePublishAt, ParisTable) {
  ParisTime paris;
  // Today for the modes that do not use the date: 3 March 2026, 10:00 in Paris.
  util::FixedClock clock(utc(2026, 3, 3, 9, 0));
  util::ScopedClock use(clock);
  struct Case {
    const char *date, *mode, *time, *expected;
  } cases[] = {
      {"15_09_2025", "on_date", "06:00", "2025-09-15T06:00:00+02:00"},
      {"15_09_2025", "before_date", "18:45", "2025-09-14T18:45:00+02:00"},
      {"01_03_2024", "before_date", "06:00", "2024-02-29T06:00:00+01:00"},
      {"01_01_2025", "before_date", "06:00", "2024-12-31T06:00:00+01:00"},
      {"5_9_2025", "on_date", "7:05", "2025-09-05T07:05:00+02:00"},
      {"+05_09_2025", "on_date", "06:00", "2025-09-05T06:00:00+02:00"},
      // A time of day that does not read stands for 06:00.
      {"15_09_2025", "on_date", "7h30", "2025-09-15T06:00:00+02:00"},
      {"15_09_2025", "on_date", "24:00", "2025-09-15T06:00:00+02:00"},
      {"15_09_2025", "on_date", "", "2025-09-15T06:00:00+02:00"},
      {"15_09_2025", "on_date", "06:00:00", "2025-09-15T06:00:00+02:00"},
      // Other modes: today, even if the hour is already past.
      {"15_09_2025", "manual", "08:00", "2026-03-03T08:00:00+01:00"},
      {"15_09_2025", "on_compile", "18:00", "2026-03-03T18:00:00+01:00"},
      {"15_09_2025", "ON_DATE", "18:00", "2026-03-03T18:00:00+01:00"},
      // Clocks back on 26 October 2025: 02:30 happens twice, the later one is taken.
      {"26_10_2025", "on_date", "02:30", "2025-10-26T02:30:00+01:00"},
      {"26_10_2025", "on_date", "01:59", "2025-10-26T01:59:00+02:00"},
      {"30_03_2025", "on_date", "03:00", "2025-03-30T03:00:00+02:00"},
      // Far years are computed in seconds: nothing wraps past 2262.
      {"15_12_2300", "on_date", "06:00", "2300-12-15T06:00:00+01:00"},
      {"01_01_9999", "before_date", "06:00", "9998-12-31T06:00:00+01:00"},
      // Errors, in the order they are checked.
      {"30_03_2025", "on_date", "02:30", "Impossible de convertir la date/heure locale pour 30_03_2025"},
      {"31_03_2025", "before_date", "02:30", "Impossible de convertir la date/heure locale pour 31_03_2025"},
      {"15-09-2025", "on_date", "06:00", "Invalid date format: 15-09-2025"},
      {"15_09", "on_date", "06:00", "Invalid date format: 15_09"},
      {"xx_09_2025", "on_date", "06:00", "Invalid day"},
      {"15_9a_2025", "on_date", "06:00", "Invalid month"},
      {"15_09_", "on_date", "06:00", "Invalid year"},
      {"31_02_2025", "manual", "06:00", "Invalid date: 31_02_2025"},
      {"29_02_2025", "on_date", "06:00", "Invalid date: 29_02_2025"},
  };
  for (const auto& c : cases) {
    auto got = compute_publish_at(c.date, c.mode, c.time);
    EXPECT_EQ(got ? *got : got.error(), c.expected) << c.date << " " << c.mode << " " << c.time;
  }
}

TEST(ParseRfc3339, InstantsAndTheirOwnCalendarDate) {
  auto p = parse_rfc3339("2025-09-12T06:00:00+02:00");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->instant, utc(2025, 9, 12, 4, 0));
  EXPECT_EQ(p->local_date, (CivilDate{2025, 9, 12}));
  auto late = parse_rfc3339("2025-09-30t23:30:00.5-05:00");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->instant, utc(2025, 10, 1, 4, 30) + std::chrono::milliseconds(500));
  EXPECT_EQ(late->local_date, (CivilDate{2025, 9, 30}));
  EXPECT_TRUE(parse_rfc3339("2025-09-12 04:00:00Z"));
  // A far instant keeps its seconds and is never taken for one before now.
  auto far = parse_rfc3339("2300-12-15T06:00:00+01:00");
  ASSERT_TRUE(far);
  EXPECT_EQ(far->seconds, 10443877200);
  EXPECT_GT(far->instant, utc(2262, 1, 1, 0, 0));
  for (const char* bad : {"", "2025-09-12", "2025-09-12T06:00:00", "2025-13-12T06:00:00Z", "2025-09-12T06:00:00+2:00",
                          "2025-09-12T06:00:00+02:00x", "2025-02-30T06:00:00Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}
