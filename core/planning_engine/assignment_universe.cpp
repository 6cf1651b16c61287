// The ids of one assignment call as numbers, and the theme rule over them.
#include <set>

#include "core/planning_engine/assignment_steps.hpp"

namespace vz::planning_engine::detail {

// Turns the ids of one call into ranks. The constructor sorts and deduplicates the names, then
// fills weight, theme and first day in one pass, so one rank addresses the same id in each vector.
// The free functions work on those ranks: themes_ok and distinct_themes_of compare theme numbers
// instead of texts, and to_assignments turns ranks back into id texts.
Universe::Universe(std::vector<std::string> names, const ThemeMap& themes, const SimulationParamsDto& params) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  ids = std::move(names);
  std::map<std::string, int> theme_index;
  for (const std::string& id : ids) {
    weight.push_back(template_weight(params, id));
    auto t = themes.find(id);
    if (t == themes.end()) {
      theme.push_back(-1);
    } else {
      // emplace leaves an existing entry alone, so a repeated theme keeps its first number: themes
      // A, B, A give 0, 1, 0.
      auto [it, fresh] = theme_index.emplace(t->second, static_cast<int>(theme_index.size()));
      theme.push_back(it->second);
    }
    auto from = available_from_date(params, id);
    from_day.push_back(from ? std::optional<long long>(day_number(*from)) : std::nullopt);
  }
}

bool contains(const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); }

// Theme rule over a list of ids (see themes_all_distinct).
bool themes_ok(const Universe& u, const int* list, std::size_t n, bool rule_active) {
  if (!rule_active || n < 2) return true;
  // One unknown theme accepts the whole list, so themes 2, 2, -1 pass while 2, 2 fail. This has to
  // precede the pair loop, where two -1 would count as equal.
  for (std::size_t i = 0; i < n; ++i)
    if (u.theme[static_cast<std::size_t>(list[i])] < 0) return true;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (u.theme[static_cast<std::size_t>(list[i])] == u.theme[static_cast<std::size_t>(list[j])]) return false;
  return true;
}

std::size_t distinct_themes_of(const Universe& u, const std::vector<int>& list) {
  std::set<int> seen;
  for (int id : list)
    if (u.theme[static_cast<std::size_t>(id)] >= 0) seen.insert(u.theme[static_cast<std::size_t>(id)]);
  return seen.size();
}

std::vector<SessionAssignment> to_assignments(const Universe& u, const std::vector<std::vector<int>>& sessions,
                                              const std::vector<Date>& dates) {
  std::vector<SessionAssignment> out;
  out.reserve(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    // Sessions and dates pair up by position, without a bounds check: dates needs at least as many
    // entries as sessions.
    SessionAssignment s{dates[i], {}};
    for (int id : sessions[i]) s.template_ids.push_back(u.ids[static_cast<std::size_t>(id)]);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vz::planning_engine::detail
