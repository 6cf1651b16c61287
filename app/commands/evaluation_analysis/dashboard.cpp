// The dashboard statistics: a refused base text is used unchanged, and nothing fails.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation_analysis {

namespace {
// Serves the dashboard figures, with each operation passing its base text through one helper that
// falls back to the raw text, so there is no error to return.
std::filesystem::path dashboard_base(const std::string& text) {
  auto checked = util::validate_path_string(text);
  return checked ? *checked : std::filesystem::path(text);
}
}  // namespace

evaluation::DashboardStats get_dashboard_stats(const std::string& generated_base) {
  return evaluation::dashboard_stats(dashboard_base(generated_base));
}

nlohmann::ordered_json get_dashboard_view(const std::string& generated_base) {
  std::vector<evaluation::LevelStats> per_level;
  // This one call both returns the statistics and fills per_level, so it must come before the loop
  // below.
  auto j = evaluation::to_json(evaluation::dashboard_stats(dashboard_base(generated_base), &per_level));
  // ordered_json keeps insertion order, which puts this key last. Adding another key to j could
  // move its elements and invalidate `list`, so none may be added while the reference is in use.
  auto& list = j["levelStats"] = nlohmann::ordered_json::array();
  for (const auto& s : per_level) list.push_back(evaluation::to_json(s));
  return j;
}

std::vector<evaluation::LevelSummary> get_levels_summary(const std::string& generated_base) {
  return evaluation::levels_summary(dashboard_base(generated_base));
}

evaluation::LevelStats get_level_stats(const std::string& generated_base, const std::string& level_id) {
  return evaluation::level_stats(dashboard_base(generated_base), level_id);
}

}  // namespace vz::evaluation_analysis
