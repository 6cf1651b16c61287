// Class comparison.
#include "core/evaluation/comparison.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/evaluation/rates.hpp"

namespace vz::evaluation {

// Each class is reduced in one pass over its evaluations to a timeline, a mean and per-theme
// means. Those rows are then intersected for their shared themes and written out as JSON. Rates
// stay fractions while they are summed and become percentages only when stored.
ClassComparison compare_class(const std::string& classe, const std::vector<models::EvaluationDto>& evs) {
  ClassComparison c;
  c.classe = classe;
  c.evalCount = evs.size();
  std::map<std::string, std::pair<double, std::uint64_t>> themes;
  double sum = 0;
  // Divides the mean in place of evalCount, so skipped evaluations do not lower it: rates 0.5 and
  // 0.7 plus one evaluation without answers give averageRate 60 with evalCount 3.
  std::size_t rated = 0;
  for (const auto& ev : evs) {
    if (!ev.results || ev.results->participants == 0 || no_answers(ev)) continue;
    const auto& r = *ev.results;
    auto p = rate_denominator(ev);
    double rate = p == 0 ? 0.0 : static_cast<double>(success_sum(r)) / static_cast<double>(p);
    c.timeline.push_back({ev.dateCreated, rate * 100.0});
    sum += rate;
    ++rated;
    // Every answered question weighs the same, whatever its evaluation: 8/10 and 6/10 in one and
    // 1/10 in another give the theme (0.8 + 0.6 + 0.1) / 3 = 50%.
    each_answered(ev, [&](std::size_t, const models::EvalQuestionDto& q, const models::EvalQuestionResultDto& e) {
      auto& slot = themes[theme_of(q)];
      slot.first += static_cast<double>(e.success) / static_cast<double>(r.participants);
      slot.second += 1;
    });
  }
  c.averageRate = rated == 0 ? 0.0 : sum / static_cast<double>(rated) * 100.0;
  for (const auto& [theme, s] : themes)
    c.themesPerformance.push_back({theme, s.first / static_cast<double>(s.second) * 100.0});
  return c;
}

std::vector<std::string> common_themes(const std::vector<ClassComparison>& classes) {
  if (classes.empty()) return {};
  std::set<std::string> common;
  for (const auto& t : classes.front().themesPerformance) common.insert(t.theme);
  for (const auto& c : classes) {
    std::set<std::string> mine;
    for (const auto& t : c.themesPerformance)
      if (common.contains(t.theme)) mine.insert(t.theme);
    // Each pass can only shrink the set; the first class meets itself first, which changes
    // nothing.
    common = std::move(mine);
  }
  return {common.begin(), common.end()};
}

nlohmann::json comparison_json(const std::vector<ClassComparison>& classes) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : classes) {
    // Explicit arrays, so that a class without themes or points gives [] and not null.
    nlohmann::json themes = nlohmann::json::array(), timeline = nlohmann::json::array();
    for (const auto& t : c.themesPerformance) themes.push_back({{"theme", t.theme}, {"successRate", t.successRate}});
    for (const auto& p : c.timeline) timeline.push_back({{"date", p.date}, {"successRate", p.successRate}});
    list.push_back({{"classe", c.classe},
                    {"evalCount", c.evalCount},
                    {"averageRate", c.averageRate},
                    {"themesPerformance", std::move(themes)},
                    {"timeline", std::move(timeline)}});
  }
  return {{"classes", std::move(list)}, {"commonThemes", common_themes(classes)}};
}

}  // namespace vz::evaluation
