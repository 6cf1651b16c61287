// Generated question sets of a level within a window.
#include "core/evaluation/generated_sets.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "core/models/class_series.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/civil_date.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

namespace {

// Narrows a requested window to the months that have files before any set is loaded. The folder
// scan reads only file names, keeps the earliest and latest month found, and the clamped dates
// then go to the selector with the owner and series unchanged.
struct YearMonth {
  // The defaulted comparison follows declaration order, so year must stay before month for the
  // earliest and latest months to come out right.
  int year;
  unsigned month;
  friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
};

// "database_<year>_<MM>.json" exactly as the month files are named, else none.
std::optional<YearMonth> month_of_file(std::string_view name) {
  constexpr std::string_view kPrefix = "database_", kSuffix = ".json";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  // The prefix and suffix cannot overlap, so a name that passed both tests is long enough for this
  // subtraction not to wrap.
  auto body = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  auto sep = body.rfind('_');
  if (sep == std::string_view::npos) return std::nullopt;
  int year = 0;
  unsigned month = 0;
  auto y = body.substr(0, sep), m = body.substr(sep + 1);
  auto ry = std::from_chars(y.data(), y.data() + y.size(), year);
  auto rm = std::from_chars(m.data(), m.data() + m.size(), month);
  // Both numbers must use up their whole text. "2024_09" passes; "2024_9" fails on the month's
  // length and "02024_09" because the year does not print back the same.
  if (ry.ec != std::errc() || ry.ptr != y.data() + y.size() || rm.ec != std::errc() ||
      rm.ptr != m.data() + m.size() || m.size() != 2 || month < 1 || month > 12 || y != std::to_string(year))
    return std::nullopt;
  return YearMonth{year, month};
}

}  // namespace

std::optional<std::size_t> selector_level(std::string_view level, std::string_view classe) {
  // List order decides, not the kind of match: level "4eme" with classe "5eme B" gives the index
  // of "5eme", which comes first.
  for (std::size_t i = 0; i < std::size(models::kEvaluationLevels); ++i) {
    auto name = models::kEvaluationLevels[i];
    if (level == name || classe.starts_with(name)) return i;
  }
  return std::nullopt;
}

std::expected<std::vector<models::QuestionSet>, models::SelectionError> load_generated_sets(
    const fs::path& base, std::size_t level, util::CalendarDate from, util::CalendarDate to,
    const models::ClassSets& owner, const models::ClassSeries* series) {
  std::optional<YearMonth> first, last;
  // The months of every folder the class's series may lie in: the level's, its older folders, its
  // reuse rules' sources.
  std::vector<std::string> folders{std::string(models::kEvaluationLevels[level])};
  if (series) {
    folders.insert(folders.end(), series->own.folders.begin(), series->own.folders.end());
    for (const auto& r : series->reuse) folders.insert(folders.end(), r.source.folders.begin(), r.source.folders.end());
  }
  for (const auto& folder : folders) {
    if (!models::is_folder_name(folder)) continue;
    std::error_code ec;
    // A folder that cannot be opened sets ec and is passed over; the other folders still count.
    fs::directory_iterator it(base / folder / "database", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      auto ym = month_of_file(it->path().filename().string());
      if (!ym) continue;
      if (!first || *ym < *first) first = ym;
      if (!last || *ym > *last) last = ym;
    }
  }
  if (!first) return std::vector<models::QuestionSet>{};
  // With files from 2024_09 to 2025_02, a window from 2020 to 2030 becomes 1 September 2024 to 28
  // February 2025.
  util::CalendarDate lo{first->year, first->month, 1};
  util::CalendarDate hi{last->year, last->month, util::days_in_month(last->year, last->month)};
  from = std::max(from, lo);
  to = std::min(to, hi);
  // A window wholly before or after the files crosses over once clamped, and gives an empty list,
  // not an error.
  if (from > to) return std::vector<models::QuestionSet>{};
  models::QuestionSelector selector(base);
  return selector.load_question_sets_in_window(level, from, to, owner, series);
}

}  // namespace vz::evaluation
