// Series and theme counts of the level folders.
#include "core/evaluation/dashboard.hpp"

#include <algorithm>
#include <expected>
#include <memory>
#include <set>
#include <system_error>

#include "core/evaluation/internal.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/class_series.hpp"
#include "core/models/planning.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"
#include "core/util/levels.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

namespace {

struct LevelScan {
  std::uint32_t series = 0;
  std::map<std::string, std::uint32_t> themes;
  std::map<std::string, std::uint32_t> months;  // label between "database_" and ".json" -> sets
};

// The month files of a folder's database, and the counts of each (null: unreadable or invalid).
struct FolderMonths {
  std::vector<std::string> months;  // the label between "database_" and ".json"
  std::vector<std::shared_ptr<const models::MonthSummary>> sums;
};

FolderMonths folder_months(const fs::path& base, std::string_view folder) {
  FolderMonths out;
  if (!util::is_safe_name(folder)) return out;
  constexpr std::string_view kPrefix = "database_", kSuffix = ".json";
  std::error_code ec;
  std::vector<fs::path> files;
  fs::directory_iterator it(base / std::string(folder) / "database", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!util::is_valid_utf8(name) || !name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
        name.size() < kPrefix.size() + kSuffix.size())
      continue;
    files.push_back(it->path());
    out.months.push_back(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
  }
  // Only the counts of each file are needed (and kept between calls), never its records.
  out.sums = models::month_files_summaries(files);
  return out;
}

void add_months(LevelScan& scan, const FolderMonths& folder) {
  for (std::size_t k = 0; k < folder.sums.size(); ++k) {
    const auto& sum = folder.sums[k];
    if (!sum) continue;
    scan.series += sum->series;
    scan.months[folder.months[k]] += sum->series;
    for (const auto& [theme, n] : sum->themes) scan.themes[theme] += n;
  }
}

}  // namespace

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

// The folders, other than their level folder, where the classes of the planning of a level stored
// series before the level folder existed (named after the class): counted with the level.
using OlderFolders = std::map<std::string, std::vector<std::string>>;
OlderFolders older_class_folders(const std::expected<models::PlanningConfig, std::string>& planning) {
  OlderFolders out;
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

std::expected<models::PlanningConfig, std::string> base_planning(const fs::path& base) {
  return models::load_planning_file(base / "planning.json");
}

// A level folder with the older folders of its classes. A series kept in the level folder and in
// an older folder (saved again since its class has one folder) counts once, as the level folder
// holds it: the copy the look-ups open.
LevelScan scan_level(const fs::path& base, const std::string& level, const OlderFolders& older) {
  LevelScan scan;
  const FolderMonths first = folder_months(base, level);
  add_months(scan, first);
  auto it = older.find(level);
  if (it == older.end()) return scan;
  std::vector<FolderMonths> later;
  for (const auto& f : it->second)
    if (auto m = folder_months(base, f); !m.months.empty()) later.push_back(std::move(m));
  if (later.empty()) return scan;
  // The summaries stay held in `first` and `later` while `copies` looks at their identifiers.
  models::FirstCopies copies;
  for (const auto& sum : first.sums)
    if (sum)
      for (const auto& set : sum->sets) copies.keep(set.id);
  for (const auto& folder : later) {
    copies.next_folder();
    for (std::size_t k = 0; k < folder.sums.size(); ++k) {
      const auto& sum = folder.sums[k];
      if (!sum) continue;
      std::vector<const std::string*> theme_at;
      for (const auto& [theme, n] : sum->themes) theme_at.push_back(&theme);
      auto& of_month = scan.months[folder.months[k]];
      for (const auto& set : sum->sets) {
        if (!copies.keep(set.id)) continue;
        ++scan.series;
        ++of_month;
        for (const auto& [at, n] : set.themes) scan.themes[*theme_at[at]] += n;
      }
    }
  }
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
  return stats_of(level_id, scan_level(base, level_id, older_class_folders(base_planning(base))));
}

std::vector<LevelSummary> levels_summary(const fs::path& base) {
  std::vector<LevelSummary> out;
  if (!util::path_exists(base)) return out;
  const auto older = older_class_folders(base_planning(base));
  for (auto level : kStandardLevels) {
    std::string l(level);
    out.push_back({l, l, scan_level(base, l, older).series, level_color(l)});
  }
  return out;
}

DashboardStats dashboard_stats(const fs::path& base, std::vector<LevelStats>* per_level) {
  DashboardStats d;
  if (per_level) per_level->clear();
  if (!util::path_exists(base)) return d;
  std::set<std::string> seen;
  std::map<std::string, LevelStats> figures;  // by line id, from the scan of that line
  const auto planning = base_planning(base);
  const auto older = older_class_folders(planning);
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
  if (planning) {
    for (const auto& [id, cls] : planning->classes) {
      // A class writes into its level folder, whose line counts the class's older folders too: a
      // class of a level already counted has no line of its own, even with a subfolder (its series
      // would count twice). A level that names no folder keeps the folder the class names.
      std::string folder = models::class_home_folder(cls).value_or(cls.subfolder ? *cls.subfolder : cls.level);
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

namespace {

// One list per record; every key is the member's name.
constexpr auto theme_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, theme, count, percentage, color); };
constexpr auto month_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, month, count); };
constexpr auto level_stats_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, levelId, totalSeries, seriesByMonth, themes); };
constexpr auto level_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, levelId, levelName, totalSeries, color); };
constexpr auto dashboard_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, levels, themesByLevel, totalQuestions); };

}  // namespace

nlohmann::ordered_json to_json(const ThemeStat& t) { return json::write_fields(t, theme_fields); }
nlohmann::ordered_json to_json(const MonthCount& m) { return json::write_fields(m, month_fields); }
nlohmann::ordered_json to_json(const LevelStats& s) { return json::write_fields(s, level_stats_fields); }
nlohmann::ordered_json to_json(const LevelSummary& s) { return json::write_fields(s, level_fields); }
nlohmann::ordered_json to_json(const DashboardStats& s) { return json::write_fields(s, dashboard_fields); }

}  // namespace vz::evaluation
