// Levels read from folder names, proposed labels, schedule summaries, ISO weeks.
#include <gtest/gtest.h>

#include "app/commands/planning/planning.hpp"

namespace vz::planning {
namespace {

TEST(ClassNames, LevelsLabelsAndSummaries) {
  // A separator ends the level and known spellings are normalised, so "TLE-2" gives "Tle"; without
  // a separator the name comes back whole, as "6emeA" does.
  for (const auto& [name, level] : std::vector<std::pair<std::string, std::string>>{
           {"5eme A", "5eme"}, {"1STMG", "1STMG"}, {"TLE-2", "Tle"}, {"2gt_1", "2GT"}, {"6emeA", "6emeA"},
           {"Seconde", "Seconde"}, {"5EME B", "5eme"}, {"5eme2", "5eme2"}, {"TSTMG_1", "TSTMG"}, {"", ""}})
    EXPECT_EQ(level_from_name(name), level) << name;
  EXPECT_EQ(suggested_label("5eme_A"), "5eme A");
  EXPECT_EQ(suggested_label(" Tle--S_1 "), "Tle S 1");
  EXPECT_EQ(schedule_summary({{"mardi", 1}, {"jeudi", 2}, {"mardi", 3}, {"Vendredi", 1}}), "Mar, Jeu, Vendredi");
  EXPECT_EQ(schedule_summary({}), "");
  // An ISO week belongs to the year of its Thursday: Friday 1 January 2027 is still in week 53 of
  // 2026, while Monday 29 December 2025 already opens week 1.
  for (const auto& [d, week] : std::vector<std::pair<models::SessionDate, unsigned>>{
           {{2027, 1, 1}, 53}, {{2025, 12, 29}, 1}, {{2025, 9, 1}, 36}, {{2026, 1, 4}, 1}, {{2026, 12, 31}, 53}})
    EXPECT_EQ(iso_week(d), week) << d.year << "-" << d.month << "-" << d.day;
}

}  // namespace
}  // namespace vz::planning
