// Session assignment: the seed, then the greedy pick of every session and the local search
// (assignment_pick.cpp, assignment_search.cpp); the stored sessions and the history they leave.
#include "core/planning_engine/assignment.hpp"

#include <algorithm>

#include "core/planning_engine/assignment_steps.hpp"

namespace vz::planning_engine {

using namespace detail;

// ---------------------------------------------------------------- seed

std::uint64_t assignment_seed(std::string_view class_id, std::uint64_t period_index,
                              const std::vector<std::string>& templates, const SimulationParamsDto& params) {
  SipHasher h;
  h.write(class_id);
  // A 0xFF byte cannot occur in valid UTF-8, so it marks where a text of variable length ends.
  h.write_byte(0xFF);
  h.write_u64_le(period_index);
  h.write_u64_le(templates_per_session(params));
  // The sorted copy makes the seed blind to the caller's list order, while the bag is still built
  // from the original order.
  std::vector<std::string> sorted = templates;
  std::sort(sorted.begin(), sorted.end());  // std::string compares bytes as unsigned char
  for (const std::string& id : sorted) {
    h.write(id);
    // Without this separator the id "a1" with weight text "2" and the id "a" with weight text "12"
    // would feed the same bytes.
    h.write_byte(0xFF);
    h.write(weight_seed_text(template_weight(params, id)));
    h.write_byte(0xFF);
    // The leading 1 or 0 keeps an override of 0 apart from no override at all.
    if (auto o = spacing_override(params, id)) {
      h.write_u64_le(1);
      h.write_u32_le(*o);
    } else {
      h.write_u64_le(0);
    }
    const std::string* from = nullptr;
    if (params.template_available_from) {
      auto it = params.template_available_from->find(id);
      if (it != params.template_available_from->end()) from = &it->second;
    }
    if (from) {
      // The text is hashed unparsed, so two spellings of one date give different seeds.
      h.write_u64_le(1);
      h.write(*from);
      h.write_byte(0xFF);
    } else {
      h.write_u64_le(0);
    }
  }
  return h.finish();
}

// ---------------------------------------------------------------- assignment

std::vector<SessionAssignment> assign_sessions(const std::vector<std::string>& templates,
                                               const TemplateHistory& history, const std::vector<Date>& dates,
                                               const ThemeMap& themes, const SimulationParamsDto& params,
                                               std::uint64_t seed, const AssignOptions& options) {
  // Returns before options.trace is touched, so a caller's trace keeps whatever it held.
  if (templates.empty() || dates.empty()) return {};
  EngineRng rng(seed);

  // History ids join the universe so that index_of can resolve them below, even those that have
  // left the template list. They stay out of `list`, so they are never put in the bag.
  std::vector<std::string> names = templates;
  for (const auto& [id, d] : history) names.push_back(id);
  const Universe u(std::move(names), themes, params);
  const std::vector<int> list = u.indices(templates);

  // Counted once over the whole list, whatever the dates, so the rule does not switch on or off
  // between sessions.
  const bool rule_active = distinct_themes_of(u, list) >= 3;
  const std::uint64_t k = templates_per_session(params);
  // Repeated ids count here but not in kk below: for the list A, A, B and three templates per
  // session, k_eff is 3 and kk is 2. The minimum is taken in 64 bits, before the narrowing to
  // size_t.
  const std::size_t k_eff = static_cast<std::size_t>(std::min<std::uint64_t>(list.size(), k));

  std::optional<std::vector<int>> first_previous;
  if (!history.empty()) {
    // The ids of the latest date stand in for the session before the first one. With A on 3 March
    // and B and C on 10 March, the first session avoids B and C.
    Date latest = history.begin()->second;
    for (const auto& [id, d] : history) latest = std::max(latest, d);
    std::vector<int> ids;
    for (const auto& [id, d] : history)
      if (d == latest) ids.push_back(u.index_of(id));
    first_previous = std::move(ids);
  }

  // Sized up front, so `previous` can point at an element safely and a date with nothing available
  // keeps an empty session in its place.
  std::vector<std::vector<int>> sessions(dates.size());
  std::vector<int> bag;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const long long day = day_number(dates[i]);
    // After a skipped date `previous` points at an empty session, which pick treats as no
    // restriction.
    const std::vector<int>* previous = i == 0 ? (first_previous ? &*first_previous : nullptr) : &sessions[i - 1];
    const std::size_t kk = std::min(distinct_available(u, list, day), k_eff);
    if (kk == 0) continue;
    // The bag carries over between sessions and is topped up only when it runs short. Five equally
    // weighted templates at two per session, all available, leave 3 entries, then 1; the third
    // session adds five more to that one.
    if (distinct_available(u, bag, day) < kk) {
      std::vector<int> more = build_bag(u, list, rng);
      bag.insert(bag.end(), more.begin(), more.end());
      // Mixes the leftovers with the new copies. It also consumes generator values, so dropping it
      // would change every later draw and thus the plan.
      rng.shuffle(bag);
    }
    const PickContext ctx{u, rule_active, previous, day};
    std::vector<int> picked = pick(bag, kk, ctx, rng, options.trace);
    if (picked.size() < kk) {
      bag = build_bag(u, list, rng);
      picked = pick(bag, kk, ctx, rng, options.trace);
    }
    sessions[i] = std::move(picked);
  }

  if (sessions.size() >= 2) local_search(u, sessions, dates, templates, history, params, rng, options);
  // Read last, so that the count includes the draws of the local search.
  if (options.trace) options.trace->draws = rng.draws();
  return to_assignments(u, sessions, dates);
}

std::vector<SessionAssignment> plan_period_sessions(std::string_view class_id, std::uint64_t period_index,
                                                    const std::vector<std::string>& templates,
                                                    const TemplateHistory& history, const std::vector<Date>& dates,
                                                    const ThemeMap& themes, const SimulationParamsDto& params) {
  return assign_sessions(templates, history, dates, themes, params,
                         assignment_seed(class_id, period_index, templates, params));
}

std::vector<SessionAssignment> sessions_from_dated_ids(
    const std::vector<std::pair<Date, std::vector<std::string>>>& dated) {
  std::vector<SessionAssignment> out;
  out.reserve(dated.size());
  for (const auto& [date, ids] : dated) out.push_back({date, ids});
  return out;
}

TemplateHistory latest_showings(const std::vector<SessionAssignment>& sessions, TemplateHistory history) {
  for (const SessionAssignment& s : sessions)
    for (const std::string& id : s.template_ids) {
      // emplace leaves an existing entry alone, so the later date is settled by the next line and
      // the sessions may come in any order. An id with history date 10 March and a session on 3
      // March keeps 10 March.
      auto [it, fresh] = history.emplace(id, s.date);
      if (!fresh && it->second < s.date) it->second = s.date;
    }
  return history;
}

}  // namespace vz::planning_engine
