// Series and theme counts of the level folders.
#include "core/evaluation/dashboard.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/evaluation/internal.hpp"
#include "core/json/writer.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/class_series.hpp"
#include "core/models/planning.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

LevelScan scan_level_database(const fs::path& base, std::string_view folder) {
  LevelScan scan;
  if (!util::is_safe_name(folder)) return scan;
  constexpr std::string_view kPrefix = "database_", kSuffix = ".json";
  std::error_code ec;
  std::vector<fs::path> files;
  std::vector<std::string> months;
  fs::directory_iterator it(base / std::string(folder) / "database", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!util::is_valid_utf8(name) || !name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
        name.size() < kPrefix.size() + kSuffix.size())
      continue;
    files.push_back(it->path());
    months.push_back(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
  }
  // Only the counts of each file are needed (and kept between calls), never its records.
  const auto summaries = models::month_files_summaries(files);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const auto& sum = summaries[k];
    if (!sum) continue;
    scan.series += sum->series;
    scan.months[months[k]] += sum->series;
    for (const auto& [theme, n] : sum->themes) scan.themes[theme] += n;
  }
  return scan;
}

std::vector<ThemeStat> theme_stats(const std::map<std::string, std::uint32_t>& counts) {
  std::uint64_t total = 0;
  for (const auto& [theme, n] : counts) total += n;
  std::vector<ThemeStat> out;
  std::uint64_t position = 0;
  for (const auto& [theme, n] : counts) {
    float pct = total == 0 ? 0.0f : static_cast<float>(n) / static_cast<float>(total) * 100.0f;
    out.push_back({theme, n, pct, palette_color(theme, position++)});
  }
  std::stable_sort(out.begin(), out.end(), [](const ThemeStat& a, const ThemeStat& b) { return a.count > b.count; });
  return out;
}

namespace {

std::uint32_t sum_counts(const std::map<std::string, std::uint32_t>& counts) {
  std::uint32_t s = 0;
  for (const auto& [theme, n] : counts) s += n;
  return s;
}

bool folder_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The folders, other than their level folder, where the classes of the planning of a level stored
// series before the level folder existed (named after the class): counted with the level.
std::map<std::string, std::vector<std::string>> older_class_folders(const fs::path& base) {
  std::map<std::string, std::vector<std::string>> out;
  auto planning = models::load_planning_file(base / "planning.json");
  if (!planning) return out;
  for (const auto& [id, cls] : planning->classes) {
    auto place = models::class_place(id, cls);
    if (place.folders.empty() || place.folders.front() != cls.level) continue;
    for (std::size_t k = 1; k < place.folders.size(); ++k) {
      const auto& f = place.folders[k];
      if (std::find(kStandardLevels.begin(), kStandardLevels.end(), f) != kStandardLevels.end()) continue;
      auto& list = out[cls.level];
      if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
    }
  }
  return out;
}

void add_scan(LevelScan& into, const LevelScan& more) {
  into.series += more.series;
  for (const auto& [k, n] : more.themes) into.themes[k] += n;
  for (const auto& [k, n] : more.months) into.months[k] += n;
}

// A level folder with the older folders of its classes.
LevelScan scan_level(const fs::path& base, const std::string& level,
                     const std::map<std::string, std::vector<std::string>>& older) {
  LevelScan scan = scan_level_database(base, level);
  if (auto it = older.find(level); it != older.end())
    for (const auto& f : it->second) add_scan(scan, scan_level_database(base, f));
  return scan;
}

}  // namespace

namespace {
LevelStats stats_of(const std::string& level_id, const LevelScan& scan) {
  LevelStats s{level_id, scan.series, {}, theme_stats(scan.themes)};
  for (const auto& [month, n] : scan.months) s.seriesByMonth.push_back({month, n});
  return s;
}
}  // namespace

LevelStats level_stats(const fs::path& base, const std::string& level_id) {
  return stats_of(level_id, scan_level_database(base, level_id));
}

std::vector<LevelSummary> levels_summary(const fs::path& base) {
  std::vector<LevelSummary> out;
  if (!folder_exists(base)) return out;
  const auto older = older_class_folders(base);
  for (auto level : kStandardLevels) {
    std::string l(level);
    out.push_back({l, l, scan_level(base, l, older).series, level_color(l)});
  }
  return out;
}

DashboardStats dashboard_stats(const fs::path& base, std::vector<LevelStats>* per_level) {
  DashboardStats d;
  if (per_level) per_level->clear();
  if (!folder_exists(base)) return d;
  std::set<std::string> seen;
  std::map<std::string, LevelStats> figures;  // by line id, from the scan of that line
  const auto older = older_class_folders(base);
  for (auto level : kStandardLevels) {
    std::string l(level);
    auto scan = scan_level(base, l, older);
    seen.insert(l);
    if (scan.series == 0) continue;
    if (per_level) figures.emplace(l, stats_of(l, scan));
    d.levels.push_back({l, l, scan.series, level_color(l)});
    d.themesByLevel[l] = theme_stats(scan.themes);
    d.totalQuestions += sum_counts(scan.themes);
  }
  if (auto planning = models::load_planning_file(base / "planning.json")) {
    for (const auto& [id, cls] : planning->classes) {
      std::string folder = cls.subfolder ? *cls.subfolder : cls.level;
      if (!seen.insert(folder).second) continue;
      auto scan = scan_level(base, folder, older);
      if (scan.series == 0) continue;
      // The figures of a line are those of the folder named by its id (level_stats(base, id)).
      if (per_level) figures.emplace(id, folder == id ? stats_of(id, scan) : level_stats(base, id));
      d.levels.push_back({id, cls.label, scan.series, cls.color ? *cls.color : level_color(cls.level)});
      d.themesByLevel[id] = theme_stats(scan.themes);
      d.totalQuestions += sum_counts(scan.themes);
    }
  }
  std::stable_sort(d.levels.begin(), d.levels.end(),
                   [](const LevelSummary& a, const LevelSummary& b) { return a.totalSeries > b.totalSeries; });
  if (per_level)
    for (const auto& line : d.levels) {
      auto it = figures.find(line.levelId);
      per_level->push_back(it != figures.end() ? it->second : level_stats(base, line.levelId));
    }
  return d;
}

nlohmann::ordered_json to_json(const ThemeStat& t) {
  nlohmann::ordered_json j;
  j["theme"] = t.theme;
  j["count"] = t.count;
  j["percentage"] = json::f32(t.percentage);
  j["color"] = t.color;
  return j;
}

nlohmann::ordered_json to_json(const MonthCount& m) {
  nlohmann::ordered_json j;
  j["month"] = m.month;
  j["count"] = m.count;
  return j;
}

nlohmann::ordered_json to_json(const LevelStats& s) {
  nlohmann::ordered_json j;
  j["levelId"] = s.levelId;
  j["totalSeries"] = s.totalSeries;
  j["seriesByMonth"] = detail::list_json(s.seriesByMonth);
  j["themes"] = detail::list_json(s.themes);
  return j;
}

nlohmann::ordered_json to_json(const LevelSummary& s) {
  nlohmann::ordered_json j;
  j["levelId"] = s.levelId;
  j["levelName"] = s.levelName;
  j["totalSeries"] = s.totalSeries;
  j["color"] = s.color;
  return j;
}

nlohmann::ordered_json to_json(const DashboardStats& s) {
  nlohmann::ordered_json j;
  j["levels"] = detail::list_json(s.levels);
  j["themesByLevel"] = nlohmann::ordered_json::object();
  for (const auto& [key, stats] : s.themesByLevel) j["themesByLevel"][key] = detail::list_json(stats);
  j["totalQuestions"] = s.totalQuestions;
  return j;
}

}  // namespace vz::evaluation
