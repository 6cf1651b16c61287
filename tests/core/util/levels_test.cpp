/*
 * Checks text and date helpers mostly through tables of inputs and expected results: class names
 * cut to a level, dates parsed, formatted and counted in days, titles turned into slugs. Odd
 * inputs are pinned beside ordinary ones, so a change in what is accepted fails on its own row.
 * The tests share no state and can run in any order.
 */
#include "core/util/levels.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/slug.hpp"

#include <gtest/gtest.h>

namespace vz::util {
namespace {

TEST(Levels, NormalizeLevel) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2nde B", "2nde"}, {"2nde-B", "2nde"}, {"2ndeB", "2nde"}, {"2nde", "2nde"}, {"TGx", "TG"},
      {"1STMG2", "1STMG"}, {"TSTMG", "TSTMG"}, {"Tle S", "Tle"}, {"tle", "tle"}, {"Seconde", "Seconde"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_level(c.in), c.out) << c.in;
}

// Each field may carry one sign, so +15 passes while ++1 and a lone + do not. The year must fit a
// 32-bit int: -2147483648 is taken, 2147483648 refused. Leap years are Gregorian, hence 29
// February in 2000 but not in 1900.
TEST(Dates, ParseDdMmYyyy) {
  struct Case {
    std::string in;
    bool ok;
    CalendarDate d;
  } cases[] = {
      {"15_09_2025", true, {2025, 9, 15}},  {"29_02_2024", true, {2024, 2, 29}}, {"29_02_2025", false, {}},
      {"31_04_2025", false, {}},            {"00_09_2025", false, {}},           {"15_00_2025", false, {}},
      {"15_13_2025", false, {}},            {"15-09-2025", false, {}},           {"15_09_2025_", false, {}},
      {"15__2025", false, {}},              {"15_09_2025 ", false, {}},          {"-1_09_2025", false, {}},
      {"+15_+09_+2025", true, {2025, 9, 15}}, {"15_09_-44", true, {-44, 9, 15}}, {"1_9_2025", true, {2025, 9, 1}},
      {"15_09_25", true, {2025, 9, 15}},      {"29_02_-4", true, {-4, 2, 29}},     {"29_02_1900", false, {}},
      {"29_02_2000", true, {2000, 2, 29}},  {"4294967296_01_2025", false, {}},   {"01_01_2147483648", false, {}},
      {"01_01_-2147483648", true, {-2147483647 - 1, 1, 1}}, {"++1_01_2025", false, {}}, {"+_01_2025", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto r = parse_dd_mm_yyyy(c.in);
    // Must stop the test on a mismatch, because the lines below read the value or the error
    // according to c.ok.
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*r, c.d) << c.in;
    } else {
      EXPECT_EQ(r.error(), "Date invalide '" + c.in + "' : format attendu DD_MM_YYYY (ex: 15_09_2025)");
    }
  }
}

// 25 becomes 2025, whereas the negative years -44 and -4 in the table above stay as written.
TEST(Dates, TwoDigitYearMeansThisCentury) {
  EXPECT_EQ(*parse_dd_mm_yyyy("15_09_25"), (CalendarDate{2025, 9, 15}));
  EXPECT_EQ(*parse_dd_mm_yyyy("15_09_2025"), (CalendarDate{2025, 9, 15}));
  EXPECT_EQ(*parse_dd_mm_yyyy("29_02_24"), (CalendarDate{2024, 2, 29}));
  EXPECT_FALSE(parse_dd_mm_yyyy("29_02_25"));
  EXPECT_EQ(format_dd_mm_yyyy({2025, 9, 1}), "01_09_2025");
}

TEST(Dates, CalendarArithmetic) {
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  EXPECT_EQ(weekday({2025, 9, 15}), 0u);  // a Monday
  EXPECT_EQ(weekday({2025, 9, 21}), 6u);
  // Day counts must survive the round trip on both sides of 1970; -800000 falls in a negative year
  // and 2932896 is 9999-12-31.
  for (long long d : {-800000LL, -1LL, 0LL, 20000LL, 2932896LL}) EXPECT_EQ(days_from_civil(civil_from_days(d)), d);
}

// A run of characters that are not kept gives one hyphen, and none at either end. Uppercase Î is
// not folded like lowercase î, so "Île" gives "le".
TEST(Slugs, Slugify) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Équations du 2nd degré", "equations-du-2nd-degre"},
      {"  Hello, World!  ", "hello-world"},
      {"ex_1", "ex-1"},
      {"a--b", "a-b"},
      {"Île", "le"},
      {" - _ !", ""},
      {"", ""},
      {"ÀÂÄàáâãä Çç ÈÉÊËèéêë ìíîï òóôõö ùúûü ÿ", "aaaaaaaa-cc-eeeeeeee-iiii-ooooo-uuuu-y"},
      {"Œuvre ñ Ünë", "uvre-ne"},
      {"x\xFFy", "x-y"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vz::util
