#pragma once
// The statistics screen: series counted per level folder, per month and per theme, with colours.
//
//   auto stats = vz::evaluation::dashboard_stats(base);           // the seven levels + planned classes
//   auto one = vz::evaluation::level_stats(base, "5eme");
//   vz::evaluation::palette_color("abc", 0);                       // "#6D4C41"
//
// A folder F is counted from base/F/database: every file named "database_*.json" that reads as a
// monthly database; each set counts as a series, each question whose theme is not blank counts once
// under its theme as stored. Nothing fails: missing folders, unreadable or invalid files count as
// nothing, and a folder name that is not one plain name (from an argument or from planning.json) is
// not read at all.
//
// A level folder counts with it the older folders of the classes of the planning of that level (the
// folders named after a class, where its series were stored before it had one folder). A series kept
// in both (saved again since) counts once, from the level folder's copy, as the look-ups open it
// (models::FirstCopies). A planned class has a line of its own only for a folder no line counts yet.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/evaluation/palette.hpp"
#include "core/util/levels.hpp"

namespace vz::evaluation {

using util::kStandardLevels;

struct ThemeStat {
  std::string theme;
  std::uint32_t count = 0;
  float percentage = 0;  // count / total x 100, 32-bit, not rounded
  std::string color;
};
struct MonthCount {
  std::string month;
  std::uint32_t count = 0;
};
struct LevelStats {
  std::string levelId;
  std::uint32_t totalSeries = 0;
  std::vector<MonthCount> seriesByMonth;  // byte order of the month labels
  std::vector<ThemeStat> themes;
};
struct LevelSummary {
  std::string levelId;
  std::string levelName;
  std::uint32_t totalSeries = 0;
  std::string color;
};
struct DashboardStats {
  std::vector<LevelSummary> levels;
  std::map<std::string, std::vector<ThemeStat>> themesByLevel;
  std::uint32_t totalQuestions = 0;
};

// Colours by position in theme order, then largest count first (stable).
std::vector<ThemeStat> theme_stats(const std::map<std::string, std::uint32_t>& counts);

LevelStats level_stats(const std::filesystem::path& base, const std::string& level_id);
// Empty when the base folder does not exist, else one line per standard level.
std::vector<LevelSummary> levels_summary(const std::filesystem::path& base);
// `per_level`, when given, receives for each line of `levels` (same order) what
// level_stats(base, line's id) answers, taken from the same scan of the folders.
DashboardStats dashboard_stats(const std::filesystem::path& base, std::vector<LevelStats>* per_level = nullptr);

nlohmann::ordered_json to_json(const ThemeStat& t);
nlohmann::ordered_json to_json(const MonthCount& m);
nlohmann::ordered_json to_json(const LevelStats& s);
nlohmann::ordered_json to_json(const LevelSummary& s);
nlohmann::ordered_json to_json(const DashboardStats& s);

}  // namespace vz::evaluation
