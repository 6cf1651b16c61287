// The session rules: dates, sessions from weekly slots, numbering, stems, progression resolution,
// the generated base check.
#include "core/models/planning_sessions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

#include "core/models/school_calendar.hpp"
#include "core/util/log.hpp"
#include "core/util/civil_date.hpp"
#include "tests/support/support.hpp"

namespace vz::models {
namespace {

// Pins the session rules with tables of inputs and expected answers: date text to SessionDate and
// back, weekly slots to dated sessions, series stems and the number read back from them, the
// progression a class ends up with, and the folder taken as generated base. Sessions start from a
// ClassConfig built from slots alone; enumerate_class_sessions turns it into dated sessions, which
// number_sessions_by_date can then number. The tests share no variables, but the progression test
// adds a sink to a named logger and has to take it off again.
SessionDate date(int y, unsigned m, unsigned d) { return SessionDate{y, m, d}; }

// Validity and the other fields keep their defaults, so the range of a case comes only from the
// dates passed to the call.
ClassConfig with_slots(std::vector<ScheduleSlot> slots) {
  ClassConfig c;
  c.schedule = std::move(slots);
  return c;
}

TEST(SessionDates, ParseAndFormat) {
  // Leading zeros and a plus sign are accepted, and one digit is enough: "1_9_2025" is 1
  // September. A minus sign, a leading space, other separators or a fourth part give no date. The
  // day must also exist: 29 February passes in 2024 and fails in 2025.
  const std::vector<std::pair<std::string, std::optional<SessionDate>>> cases = {
      {"29_02_2024", date(2024, 2, 29)}, {"29_02_2025", std::nullopt}, {"31_04_2025", std::nullopt},
      {"15_09_2025_x", std::nullopt},    {"15-09-2025", std::nullopt}, {" 15_09_2025", std::nullopt},
      {"15_09_", std::nullopt},          {"+15_+09_2025", date(2025, 9, 15)}, {"1_9_2025", date(2025, 9, 1)},
      {"001_09_2025", date(2025, 9, 1)}, {"-1_09_2025", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_session_date(text), expected) << text;
  EXPECT_EQ(parse_session_date_or_err("2025-09-15").error(),
            "Date invalide '2025-09-15' : format attendu DD_MM_YYYY (ex: 15_09_2025)");
  EXPECT_EQ(format_session_date(date(2025, 9, 1)), "01_09_2025");
  // Day and month are padded to two digits but the year is not, so the text has no fixed width.
  EXPECT_EQ(format_session_date(date(998, 12, 31)), "31_12_998");
}

TEST(ClassSessions, SlotsYieldSessionsOnTheirWeekdays) {
  // Monday 1 and Tuesday 2 September 2025.
  auto three = enumerate_class_sessions(with_slots({{"mardi", 2}, {"lundi", 1}, {"mardi", 5}}), date(2025, 9, 1),
                                        date(2025, 9, 2));
  // Sessions come out by date, not in slot order: "lundi" is declared second and comes first. The
  // slot number is carried over as given, here 5.
  EXPECT_EQ(three, (std::vector<ClassSession>{{"lundi", date(2025, 9, 1), 1},
                                              {"mardi", date(2025, 9, 2), 2},
                                              {"mardi", date(2025, 9, 2), 5}}));
  auto numbered = number_sessions_by_date(three);
  std::vector<std::uint32_t> numbers;
  for (const auto& [d, n] : numbered) numbers.push_back(n);
  // Numbers restart at 1 on each date and ignore the slot numbers: Tuesday's slots 2 and 5 become
  // sessions 1 and 2.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 1, 2}));

  struct Case {
    std::string day;
    std::size_t mondays;  // sessions over one week from Monday 1 September 2025
  };
  // A day matches in full or by its three letters, in either case, but a trailing space or dot
  // makes it match nothing. "Dimanche" yields none although 7 September, the last day of the
  // range, is a Sunday.
  const std::vector<Case> cases = {{"Lundi", 1}, {"LUNDI", 1}, {"lun", 1}, {"lundi ", 0}, {"lun.", 0},
                                   {"Dimanche", 0}, {"SAM", 1}, {"mer", 1}, {"", 0}};
  for (const auto& c : cases) {
    auto s = enumerate_class_sessions(with_slots({{c.day, 1}}), date(2025, 9, 1), date(2025, 9, 7));
    EXPECT_EQ(s.size(), c.mondays) << c.day;
    // The session keeps the slot's own spelling, so "LUNDI" is not turned into "lundi" or "lun".
    for (const auto& session : s) EXPECT_EQ(session.day, c.day);
  }
  auto cls = with_slots({{"lun", 1}});
  // Reversed bounds give no session instead of an error; equal bounds still cover that one day, as
  // both ends are included.
  EXPECT_TRUE(enumerate_class_sessions(cls, date(2025, 9, 2), date(2025, 9, 1)).empty());
  EXPECT_EQ(enumerate_class_sessions(cls, date(2025, 9, 1), date(2025, 9, 1)).size(), 1u);
}

// French public holidays are never class days: the fixed ones and those that follow Easter.
TEST(ClassSessions, PublicHolidaysAreNoClassDays) {
  struct Case {
    SessionDate day;
    bool holiday;
  };
  // The movable days are counted from Easter Sunday: for 5 April 2026, +1 is 6 April, +39 is 14
  // May and +50 is 25 May. Easter Sunday itself is not in the list, hence the false for 5 April.
  const std::vector<Case> cases = {
      {date(2025, 11, 11), true}, {date(2025, 11, 1), true}, {date(2025, 12, 25), true}, {date(2026, 1, 1), true},
      {date(2026, 5, 1), true},   {date(2026, 5, 8), true},  {date(2026, 7, 14), true},  {date(2026, 8, 15), true},
      {date(2026, 4, 6), true},   // Easter Monday 2026 (Easter 5 April)
      {date(2026, 5, 14), true},  // Ascension 2026
      {date(2026, 5, 25), true},  // Whit Monday 2026
      {date(2025, 4, 21), true},  // Easter Monday 2025
      {date(2026, 4, 5), false},  {date(2026, 4, 7), false}, {date(2025, 11, 10), false}, {date(2026, 5, 15), false}};
  for (const auto& c : cases)
    EXPECT_EQ(is_public_holiday(c.day), c.holiday) << format_session_date(c.day);

  // Tuesday 11 November 2025 holds no session; the Tuesdays around it do.
  auto s = enumerate_class_sessions(with_slots({{"mar", 1}}), date(2025, 11, 3), date(2025, 11, 23));
  std::vector<SessionDate> dates;
  for (const auto& session : s) dates.push_back(session.date);
  EXPECT_EQ(dates, (std::vector<SessionDate>{date(2025, 11, 4), date(2025, 11, 18)}));
}

TEST(ClassSessions, FarFutureValidityIsBounded) {
  auto cls = with_slots({{"lun", 1}, {"mar", 2}});
  // An unbounded walk would never answer; the answer covers at most the bounded range.
  auto s = enumerate_class_sessions(cls, date(2025, 9, 1), date(2147483647, 12, 31));
  // Fatal because front() and back() below need at least one session.
  ASSERT_FALSE(s.empty());
  EXPECT_LE(util::days_from_civil(s.back().date) - util::days_from_civil(s.front().date), kMaxSessionRangeDays);
  // The month list needs a bound of its own: up to that year it would hold over 25 billion
  // entries.
  EXPECT_LE(months_between(date(2025, 9, 1), date(2147483647, 12, 31)).size(), 200u);
  EXPECT_EQ(months_between(date(2025, 11, 1), date(2026, 2, 1)),
            (std::vector<std::pair<int, unsigned>>{{2025, 11}, {2025, 12}, {2026, 1}, {2026, 2}}));
}

TEST(SeriesStems, BuildAndReadBack) {
  // Numbers 0 and 1 both give the bare "ZR_"; the digit is written from 2 on.
  EXPECT_EQ(session_file_stem("15_09_2025", std::nullopt, 0), "ZR_15_09_2025");
  EXPECT_EQ(session_file_stem("15_09_2025", std::nullopt, 1), "ZR_15_09_2025");
  EXPECT_EQ(session_file_stem("15_09_2025", "6eme", 2), "ZR2_15_09_2025_6eme");
  // An empty suffix is not the same as none: its underscore is still written.
  EXPECT_EQ(session_file_stem("15_09_2025", "", 1), "ZR_15_09_2025_");
  // Zero means that no number was read: no digits after "ZR", a lower-case prefix, or digits too
  // large for 32 bits. The first session's stem therefore reads back as 0, not 1.
  for (const auto& [id, n] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"ZR", 0}, {"ZR_01_09_2025", 0}, {"zr2_01_09_2025", 0}, {"ZR99999999999_x", 0},
           {"ZR2_15_09_2025_6eme", 2}, {"ZR12_15_09_2025", 12}})
    EXPECT_EQ(parse_session_number(id), n) << id;
}

TEST(ProgressionResolution, OwnThenOneBorrowingStep) {
  PlanningConfig cfg;
  cfg.classes["5A"] = ClassConfig{};
  cfg.classes["5B"] = ClassConfig{};
  cfg.classes["5B"].progression_id = "p1";
  cfg.classes["5C"] = ClassConfig{};
  cfg.classes["5E"] = ClassConfig{};
  cfg.classes["5E"].progression_id = "";
  // The rules of 5C are tried in order: 5A has no progression and Z is not a class, so both are
  // passed over and the third rule yields p1 from 5B.
  cfg.reuse_rules = {{"5C", "lun", 1, "5A", "lun", 1}, {"5C", "mar", 1, "Z", "lun", 1}, {"5C", "mar", 2, "5B", "lun", 1},
                     {"5D", "lun", 1, "5C", "lun", 1}};

  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  // Logger name, level and message only: with a time in the pattern the exact comparison below
  // could not hold.
  sink->set_pattern("%n|%l|%v");
  auto log = util::logger("va_vodaze::commands::planning::dto_convert");
  log->sinks().push_back(sink);
  EXPECT_EQ(resolve_progression_id("5C", cfg.classes["5C"], cfg).value_or("?"), "p1");
  // The sink writes to a local stream, so it must leave the logger before this test returns.
  // pop_back takes the last sink, so no other may be added in between.
  log->sinks().pop_back();
  EXPECT_EQ(captured.str(),
            "va_vodaze::commands::planning::dto_convert|info|Classe 5C utilise la progression de 5B via reuse_rule\n");

  // An empty progression_id counts as set and is returned as it is; only an absent one leads to
  // the reuse rules.
  EXPECT_EQ(resolve_progression_id("5E", cfg.classes["5E"], cfg).value_or("?"), "");
  // 5D borrows from 5C, which only borrows itself: no second step.
  EXPECT_EQ(resolve_progression_id("5D", ClassConfig{}, cfg).error(),
            "Aucune progression configurée pour 5D (ni directe, ni via reuse_rules)");
  // The message names a class of the planning by its label.
  cfg.classes["5A"].label = "5e A";
  EXPECT_EQ(resolve_progression_id("5A", cfg.classes["5A"], cfg).error(),
            "Aucune progression configurée pour 5e A (ni directe, ni via reuse_rules)");
}

TEST(GeneratedBase, ThroughThePathCheck) {
  test::TempDir d;
  EXPECT_EQ(resolve_generated_base("").error(), "Chemin invalide '' : Chemin vide");
  EXPECT_EQ(resolve_generated_base("/tmp/../x").error(),
            "Chemin invalide '/tmp/../x' : Chemin invalide : traversée de répertoire interdite");
  const std::string missing = (d / "not-yet").string();
  // A folder that does not exist yet is accepted and returned as written, whereas an existing one,
  // below, comes back in canonical form without the "/.".
  EXPECT_EQ(resolve_generated_base(missing).value(), std::filesystem::path(missing));
  EXPECT_EQ(resolve_generated_base(d.path().string() + "/.").value(), std::filesystem::canonical(d.path()));
}

}  // namespace
}  // namespace vz::models
