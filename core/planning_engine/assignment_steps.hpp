#pragma once
// The steps of a session assignment, shared by its files: the ids of one call as numbers, the theme
// rule on them, the greedy pick and the local search. Used only inside the planning engine.
//
// Every id is a number: its rank in the ascending byte order of the distinct ids of the template list
// and the history, so that "ids in byte order" is "numbers in order" and nothing ever depends on a
// map's iteration order.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/planning_engine/assignment.hpp"
#include "core/util/civil_date.hpp"

namespace vz::planning_engine::detail {

inline long long day_number(const Date& d) { return util::days_from_civil(d); }

// ---------------------------------------------------------------- the ids of one call

// The distinct ids of one call (template list and history), each with its weight, theme and first day.
struct Universe {
  std::vector<std::string> ids;  // distinct, ascending byte order
  std::vector<double> weight;
  std::vector<int> theme;        // index of the theme text, -1 when unknown
  std::vector<std::optional<long long>> from_day;

  Universe(std::vector<std::string> names, const ThemeMap& themes, const SimulationParamsDto& params);

  int index_of(const std::string& id) const {
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return static_cast<int>(it - ids.begin());  // callers only ask for ids of the universe
  }
  std::vector<int> indices(std::span<const std::string> names) const {
    std::vector<int> out;
    out.reserve(names.size());
    for (const std::string& n : names) out.push_back(index_of(n));
    return out;
  }
  bool available(int id, long long day) const {
    const auto& f = from_day[static_cast<std::size_t>(id)];
    return !f || *f <= day;
  }
  std::size_t size() const { return ids.size(); }
};

bool contains(const std::vector<int>& v, int id);
// Theme rule over a list of ids (see themes_all_distinct).
bool themes_ok(const Universe& u, const int* list, std::size_t n, bool rule_active);
std::size_t distinct_themes_of(const Universe& u, const std::vector<int>& list);
// The sessions with their ids as texts, one per date.
std::vector<SessionAssignment> to_assignments(const Universe& u, const std::vector<std::vector<int>>& sessions,
                                              const std::vector<Date>& dates);

// ---------------------------------------------------------------- greedy pick (assignment_pick.cpp)

// Each id of the list round(w / w_min) times (1..8), shuffled.
std::vector<int> build_bag(const Universe& u, const std::vector<int>& list, EngineRng& rng);

struct PickContext {
  const Universe& u;
  bool rule_active;
  const std::vector<int>* previous;  // none, or the previous session's ids
  long long day;
};
// k ids for one session, removed from the bag: up to 100 strict attempts, then one relaxed attempt
// (availability and no repeat only); empty when the bag holds fewer than k entries.
std::vector<int> pick(std::vector<int>& bag, std::size_t k, const PickContext& c, EngineRng& rng,
                      AssignmentTrace* trace);
// Distinct ids of `ids` available on `day`.
std::size_t distinct_available(const Universe& u, const std::vector<int>& ids, long long day);

// ---------------------------------------------------------------- local search (assignment_search.cpp)

// The random exchanges between sessions (at least two sessions).
void local_search(const Universe& u, std::vector<std::vector<int>>& sessions, const std::vector<Date>& dates,
                  const std::vector<std::string>& templates, const TemplateHistory& history,
                  const SimulationParamsDto& params, EngineRng& rng, const AssignOptions& options);

}  // namespace vz::planning_engine::detail
