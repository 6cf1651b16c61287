// The rules of a session assignment over id texts: themes, retention score, gap deviation, targets.
#include <cmath>
#include <set>

#include "core/planning_engine/assignment_steps.hpp"

namespace vz::planning_engine {

using detail::day_number;

bool themes_all_distinct(std::span<const std::string> ids, const ThemeMap& themes, bool rule_active) {
  if (!rule_active || ids.size() < 2) return true;
  // Pointers into `themes` avoid copying the texts; they stay valid because the map is not changed
  // here.
  std::vector<const std::string*> ts;
  for (const std::string& id : ids) {
    auto it = themes.find(id);
    // One id without a theme lets the whole set pass, even when two others share one: X, X and
    // unknown gives true.
    if (it == themes.end()) return true;
    ts.push_back(&it->second);
  }
  for (std::size_t i = 0; i < ts.size(); ++i)
    for (std::size_t j = i + 1; j < ts.size(); ++j)
      if (*ts[i] == *ts[j]) return false;
  return true;
}

std::size_t count_distinct_themes(std::span<const std::string> ids, const ThemeMap& themes) {
  std::set<std::string> seen;
  for (const std::string& id : ids)
    if (auto it = themes.find(id); it != themes.end()) seen.insert(it->second);
  return seen.size();
}

double retention_score(const std::vector<SessionAssignment>& sessions, const TemplateHistory& history,
                       const SimulationParamsDto& params) {
  if (sessions.empty()) return 0.0;
  const ForgettingModel model(params);
  // The sessions must be in date order: if the last date came before the first, the day loop would
  // not run and the score would be 0.
  const long long start = day_number(sessions.front().date);
  const long long end = day_number(sessions.back().date);
  std::map<std::string, std::vector<long long>> exposures;
  for (const auto& [id, d] : history) exposures[id].push_back(day_number(d));
  for (const SessionAssignment& s : sessions)
    for (const std::string& id : s.template_ids) exposures[id].push_back(day_number(s.date));
  double total = 0.0;
  for (auto& [id, ex] : exposures) {  // std::map: ascending byte order
    std::sort(ex.begin(), ex.end());
    // Showings on the same day count as one exposure, so n rises once. The sort before it is also
    // what the early break and the binary search below rely on.
    ex.erase(std::unique(ex.begin(), ex.end()), ex.end());
    std::uint64_t n = 0;
    double s = 0.0;
    long long last = 0;
    for (long long e : ex) {
      // An exposure on the start day itself is left to the day loop; counting it here too would
      // raise n twice.
      if (e >= start) break;
      ++n;
      s = model.stability_after(n);
      last = e;
    }
    // With a stability of 5 and a single showing on the first of three days, the days add 1,
    // exp(-0.2) = 0.819 and exp(-0.4) = 0.670, about 2.489 in all.
    for (long long day = start; day <= end; ++day) {
      double r;
      if (std::binary_search(ex.begin(), ex.end(), day)) {
        ++n;
        s = model.stability_after(n);
        last = day;
        r = 1.0;
      } else if (n == 0) {
        // An id not shown yet adds nothing until its first exposure.
        r = 0.0;
      } else if (s <= 0.0) {
        // Keeps the division below away from zero; such an id counts only on the days it is shown.
        r = 0.0;
      } else {
        r = std::exp(-static_cast<double>(day - last) / s);
      }
      total += r;
    }
  }
  return total;
}

double gap_deviation(const std::vector<SessionAssignment>& sessions, const std::map<std::string, double>& targets) {
  std::map<std::string, std::vector<std::size_t>> where;
  for (std::size_t i = 0; i < sessions.size(); ++i)
    for (const std::string& id : sessions[i].template_ids) {
      auto& l = where[id];
      // Sessions are visited in ascending order, so comparing with the last index is enough to
      // count an id repeated within one session once.
      if (l.empty() || l.back() != i) l.push_back(i);
    }
  double total = 0.0;
  for (const auto& [id, l] : where) {
    auto t = targets.find(id);
    const double target = t == targets.end() ? 0.0 : t->second;
    // Written as a negation so that a NaN target is skipped as well.
    if (!(target > 0.0) || l.size() < 2) continue;
    // An id in sessions 0, 2 and 5 with target 2.5 adds |2 - 2.5| + |3 - 2.5| = 1.
    for (std::size_t j = 0; j + 1 < l.size(); ++j)
      total += std::fabs(static_cast<double>(l[j + 1] - l[j]) - target);
  }
  return total;
}

std::map<std::string, double> target_gaps(const std::vector<std::string>& templates, const SimulationParamsDto& params,
                                          double total_slots, double sum_of_weights, std::size_t session_count) {
  std::map<std::string, double> out;
  for (const std::string& id : templates) {
    if (auto o = spacing_override(params, id)) {
      // An override of 0 gives a target of 0, which gap_deviation leaves out.
      out[id] = static_cast<double>(*o);
      continue;
    }
    // e is the id's expected number of showings: weight 2 of a sum of 8 over 12 slots gives 3, so
    // 9 sessions give a target gap of 3.
    const double e = template_weight(params, id) * total_slots / sum_of_weights;
    out[id] = e > 0.0 ? static_cast<double>(session_count) / e : 0.0;
  }
  return out;
}

}  // namespace vz::planning_engine
