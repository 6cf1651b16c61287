// Session assignment: seed, weighted bag, greedy pick and local search.
//
// Internally every id is a number: its rank in the ascending byte order of the distinct ids of the
// template list and the history, so that "ids in byte order" is "numbers in order" and nothing ever
// depends on a map's iteration order.
#include "core/planning_engine/assignment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace vz::planning_engine {

namespace {

constexpr int kStrictAttempts = 100;
constexpr int kSearchIterations = 2000;
constexpr double kGapPenalty = 0.15;
constexpr double kMinSumOfWeights = 0x1p-52;  // 2.220446049250313e-16
constexpr double kMaxKeptValues = 8e6;        // day values kept by the incremental score (64 MB)

long long day_number(const Date& d) { return util::days_from_civil(d); }

// ---------------------------------------------------------------- the ids of one call

struct Universe {
  std::vector<std::string> ids;  // distinct, ascending byte order
  std::vector<double> weight;
  std::vector<int> theme;        // index of the theme text, -1 when unknown
  std::vector<std::optional<long long>> from_day;

  Universe(std::vector<std::string> names, const ThemeMap& themes, const SimulationParamsDto& params) {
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
        auto [it, fresh] = theme_index.emplace(t->second, static_cast<int>(theme_index.size()));
        theme.push_back(it->second);
      }
      auto from = available_from_date(params, id);
      from_day.push_back(from ? std::optional<long long>(day_number(*from)) : std::nullopt);
    }
  }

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

bool contains(const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); }

// Theme rule over a list of ids (see themes_all_distinct).
bool themes_ok(const Universe& u, const int* list, std::size_t n, bool rule_active) {
  if (!rule_active || n < 2) return true;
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

// ---------------------------------------------------------------- bag and order

std::vector<int> build_bag(const Universe& u, const std::vector<int>& list, EngineRng& rng) {
  double w_min = std::numeric_limits<double>::infinity();
  for (int id : list) w_min = std::min(w_min, u.weight[static_cast<std::size_t>(id)]);
  if (!std::isfinite(w_min) || !(w_min > 0.0)) w_min = 1.0;
  std::vector<int> bag;
  for (int id : list) {
    // Limited in floating point before the conversion: a huge ratio must not overflow an integer.
    const double copies = std::clamp(std::round(u.weight[static_cast<std::size_t>(id)] / w_min), 1.0, 8.0);
    bag.insert(bag.end(), static_cast<std::size_t>(copies), id);
  }
  rng.shuffle(bag);
  return bag;
}

// The weighted random order of a bag, produced lazily: next() gives the positions by ascending key
// -ln(u_p) / w_p, equal keys in position order (exactly what a stable sort gives). All the unit draws
// are made up front, one per position in position order.
class WeightedOrder {
 public:
  WeightedOrder(std::span<const double> weights, EngineRng& rng) {
    keys_.resize(weights.size());
    for (std::size_t p = 0; p < weights.size(); ++p) keys_[p] = -std::log(rng.unit()) / weights[p];
    heap_.resize(weights.size());
    for (std::size_t p = 0; p < heap_.size(); ++p) heap_[p] = p;
    std::make_heap(heap_.begin(), heap_.end(), Later{&keys_});
  }
  bool done() const { return heap_.empty(); }
  std::size_t next() {
    std::pop_heap(heap_.begin(), heap_.end(), Later{&keys_});
    const std::size_t p = heap_.back();
    heap_.pop_back();
    return p;
  }

 private:
  // "a comes after b": a min-heap on (key, position).
  struct Later {
    const std::vector<double>* keys;
    bool operator()(std::size_t a, std::size_t b) const {
      if ((*keys)[a] != (*keys)[b]) return (*keys)[a] > (*keys)[b];
      return a > b;
    }
  };
  std::vector<double> keys_;
  std::vector<std::size_t> heap_;
};

void remove_positions(std::vector<int>& bag, std::vector<std::size_t> positions) {
  std::sort(positions.begin(), positions.end(), std::greater<>());
  for (std::size_t p : positions) bag.erase(bag.begin() + static_cast<std::ptrdiff_t>(p));
}

struct PickContext {
  const Universe& u;
  bool rule_active;
  const std::vector<int>* previous;  // none, or the previous session's ids
  long long day;
};

std::vector<int> pick(std::vector<int>& bag, std::size_t k, const PickContext& c, EngineRng& rng,
                      AssignmentTrace* trace) {
  if (bag.size() < k) return {};
  std::vector<double> weights(bag.size());
  for (std::size_t p = 0; p < bag.size(); ++p) weights[p] = c.u.weight[static_cast<std::size_t>(bag[p])];
  const bool avoid_previous = c.previous && !c.previous->empty();
  std::vector<int> chosen;
  std::vector<std::size_t> positions;
  for (int attempt = 0; attempt < kStrictAttempts; ++attempt) {
    WeightedOrder order(weights, rng);
    chosen.clear();
    positions.clear();
    while (chosen.size() < k && !order.done()) {
      const std::size_t p = order.next();
      const int t = bag[p];
      if (!c.u.available(t, c.day)) continue;
      if (contains(chosen, t)) continue;
      chosen.push_back(t);
      const bool themes_fine = themes_ok(c.u, chosen.data(), chosen.size(), c.rule_active);
      chosen.pop_back();
      if (!themes_fine) continue;
      if (avoid_previous && contains(*c.previous, t)) continue;
      chosen.push_back(t);
      positions.push_back(p);
    }
    if (chosen.size() == k) {
      remove_positions(bag, positions);
      return chosen;
    }
  }
  if (trace) ++trace->relaxed_picks;
  WeightedOrder order(weights, rng);
  chosen.clear();
  positions.clear();
  while (chosen.size() < k && !order.done()) {
    const std::size_t p = order.next();
    const int t = bag[p];
    if (!c.u.available(t, c.day) || contains(chosen, t)) continue;
    chosen.push_back(t);
    positions.push_back(p);
  }
  remove_positions(bag, positions);
  return chosen;
}

std::size_t distinct_available(const Universe& u, const std::vector<int>& ids, long long day) {
  std::vector<char> seen(u.size(), 0);
  std::size_t n = 0;
  for (int id : ids) {
    if (seen[static_cast<std::size_t>(id)] || !u.available(id, day)) continue;
    seen[static_cast<std::size_t>(id)] = 1;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- scores

// The retention values of one id over the days [start, start + days) given its exposure days.
class RetentionCurve {
 public:
  explicit RetentionCurve(const ForgettingModel& m) : model_(m) {}
  double stability(std::uint64_t n) {
    while (stab_.size() <= n) stab_.push_back(model_.stability_after(stab_.size()));
    return stab_[n];
  }
  // `exposures` ascending and distinct.
  void values(const std::vector<long long>& exposures, long long start, std::size_t days, double* out) {
    std::uint64_t n = 0;
    double s = 0;
    long long last = 0;
    std::size_t i = 0;
    for (; i < exposures.size() && exposures[i] < start; ++i) {
      s = stability(++n);
      last = exposures[i];
    }
    for (std::size_t d = 0; d < days; ++d) {
      const long long day = start + static_cast<long long>(d);
      if (i < exposures.size() && exposures[i] == day) {
        s = stability(++n);
        last = day;
        ++i;
        out[d] = 1.0;
      } else if (n == 0) {
        out[d] = 0.0;
      } else {
        out[d] = ForgettingModel::retention(s, day - last);
      }
    }
  }

 private:
  ForgettingModel model_;
  std::vector<double> stab_;
};

// Score of a session list kept up to date exchange by exchange. The retention term is one running
// total over (id, day) in canonical order: per id the day values are kept, with the total reached
// before each id, so that an exchange refolds the same operands in the same order from the first
// changed id on, and the result is the very double a full recomputation gives.
class IncrementalScore {
 public:
  IncrementalScore(const Universe& u, const std::vector<std::vector<int>>& sessions, const std::vector<long long>& days,
                   const std::vector<std::optional<long long>>& history_day, const std::vector<double>& targets,
                   const ForgettingModel& model)
      : u_(u), days_of_session_(days), history_day_(history_day), targets_(targets), curve_(model) {
    start_ = days.front();
    const long long span = days.back() - days.front() + 1;
    ndays_ = span > 0 ? static_cast<std::size_t>(span) : 0;
    lists_.resize(u.size());
    for (std::size_t s = 0; s < sessions.size(); ++s)
      for (int id : sessions[s]) lists_[static_cast<std::size_t>(id)].push_back(static_cast<int>(s));
    values_.assign(u.size() * ndays_, 0.0);
    for (std::size_t id = 0; id < u.size(); ++id) recompute_values(id);
    prefix_.assign(u.size() + 1, 0.0);
    refold(0);
  }

  double score() const { return prefix_.back() - kGapPenalty * gap_deviation(); }

  // Moves id x from session a to b and id y from b to a; returns the new score.
  double exchange(int x, int y, int a, int b) {
    saved_x_.assign(values_of(x), values_of(x) + ndays_);
    saved_y_.assign(values_of(y), values_of(y) + ndays_);
    saved_prefix_ = prefix_;
    move(x, a, b);
    move(y, b, a);
    recompute_values(static_cast<std::size_t>(x));
    recompute_values(static_cast<std::size_t>(y));
    refold(static_cast<std::size_t>(std::min(x, y)));
    return score();
  }
  // Undoes the last exchange(x, y, a, b).
  void undo(int x, int y, int a, int b) {
    move(x, b, a);
    move(y, a, b);
    std::copy(saved_x_.begin(), saved_x_.end(), values_of(x));
    std::copy(saved_y_.begin(), saved_y_.end(), values_of(y));
    prefix_.swap(saved_prefix_);
  }

 private:
  double* values_of(int id) { return values_.data() + static_cast<std::size_t>(id) * ndays_; }

  void move(int id, int from, int to) {
    auto& l = lists_[static_cast<std::size_t>(id)];
    l.erase(std::find(l.begin(), l.end(), from));
    l.insert(std::lower_bound(l.begin(), l.end(), to), to);
  }

  void recompute_values(std::size_t id) {
    exposures_.clear();
    if (history_day_[id]) exposures_.push_back(*history_day_[id]);
    for (int s : lists_[id]) exposures_.push_back(days_of_session_[static_cast<std::size_t>(s)]);
    std::sort(exposures_.begin(), exposures_.end());
    exposures_.erase(std::unique(exposures_.begin(), exposures_.end()), exposures_.end());
    curve_.values(exposures_, start_, ndays_, values_.data() + id * ndays_);
  }

  void refold(std::size_t from) {
    double total = prefix_[from];
    for (std::size_t id = from; id < u_.size(); ++id) {
      prefix_[id] = total;
      const double* v = values_.data() + id * ndays_;
      for (std::size_t d = 0; d < ndays_; ++d) total += v[d];
    }
    prefix_[u_.size()] = total;
  }

  double gap_deviation() const {
    double total = 0.0;
    for (std::size_t id = 0; id < u_.size(); ++id) {
      const auto& l = lists_[id];
      const double target = targets_[id];
      if (!(target > 0.0) || l.size() < 2) continue;
      for (std::size_t j = 0; j + 1 < l.size(); ++j)
        total += std::fabs(static_cast<double>(l[j + 1] - l[j]) - target);
    }
    return total;
  }

  const Universe& u_;
  const std::vector<long long>& days_of_session_;
  const std::vector<std::optional<long long>>& history_day_;
  const std::vector<double>& targets_;
  RetentionCurve curve_;
  long long start_ = 0;
  std::size_t ndays_ = 0;
  std::vector<std::vector<int>> lists_;  // per id: ascending indices of the sessions holding it
  std::vector<double> values_;           // per id: ndays_ retention values
  std::vector<double> prefix_;           // running total before each id; last entry: the total
  std::vector<double> saved_x_, saved_y_, saved_prefix_;
  std::vector<long long> exposures_;
};

std::vector<SessionAssignment> to_assignments(const Universe& u, const std::vector<std::vector<int>>& sessions,
                                              const std::vector<Date>& dates) {
  std::vector<SessionAssignment> out;
  out.reserve(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    SessionAssignment s{dates[i], {}};
    for (int id : sessions[i]) s.template_ids.push_back(u.ids[static_cast<std::size_t>(id)]);
    out.push_back(std::move(s));
  }
  return out;
}

// Checks of one session after an exchange.
bool session_fits(const Universe& u, const std::vector<std::vector<int>>& sessions, const std::vector<long long>& days,
                  std::size_t s, bool rule_active) {
  const auto& ids = sessions[s];
  for (int id : ids)
    if (!u.available(id, days[s])) return false;
  if (!themes_ok(u, ids.data(), ids.size(), rule_active)) return false;
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j)
      if (ids[i] == ids[j]) return false;
  auto disjoint = [&](std::size_t other) {
    for (int id : ids)
      if (contains(sessions[other], id)) return false;
    return true;
  };
  if (s > 0 && !disjoint(s - 1)) return false;
  if (s + 1 < sessions.size() && !disjoint(s + 1)) return false;
  return true;
}

void local_search(const Universe& u, std::vector<std::vector<int>>& sessions, const std::vector<Date>& dates,
                  const std::vector<std::string>& templates, const TemplateHistory& history,
                  const SimulationParamsDto& params, EngineRng& rng, const AssignOptions& options) {
  const std::size_t n = sessions.size();
  std::vector<int> all;
  for (const auto& s : sessions) all.insert(all.end(), s.begin(), s.end());
  const bool rule_active = distinct_themes_of(u, all) >= 3;

  double sum_w = 0.0;
  for (const std::string& id : templates) sum_w += template_weight(params, id);
  if (sum_w < kMinSumOfWeights) sum_w = kMinSumOfWeights;
  const double total_slots = static_cast<double>(templates_per_session(params)) * static_cast<double>(n);
  const std::map<std::string, double> target_map = target_gaps(templates, params, total_slots, sum_w, n);
  std::vector<double> targets(u.size(), 0.0);
  for (const auto& [id, t] : target_map) targets[static_cast<std::size_t>(u.index_of(id))] = t;

  std::vector<long long> days;
  for (const Date& d : dates) days.push_back(day_number(d));
  std::vector<std::optional<long long>> history_day(u.size());
  for (const auto& [id, d] : history) history_day[static_cast<std::size_t>(u.index_of(id))] = day_number(d);

  // The incremental score keeps one value per (id, day); for absurd date spans it would need more
  // memory than the literal computation, which gives the same results, so that one is used then.
  const long long span = days.back() - days.front() + 1;
  const bool too_big = span > 0 && static_cast<double>(span) * static_cast<double>(u.size()) > kMaxKeptValues;
  const bool full = options.mode == ScoreMode::FullRecompute || too_big;
  std::optional<IncrementalScore> inc;
  auto full_score = [&] {
    auto a = to_assignments(u, sessions, dates);
    return retention_score(a, history, params) - kGapPenalty * gap_deviation(a, target_map);
  };
  if (!full) inc.emplace(u, sessions, days, history_day, targets, ForgettingModel(params));
  double current = full ? full_score() : inc->score();

  for (int it = 0; it < kSearchIterations; ++it) {
    const auto s1 = static_cast<std::size_t>(rng.uniform(n));
    auto s2 = static_cast<std::size_t>(rng.uniform(n));
    while (s2 == s1) s2 = static_cast<std::size_t>(rng.uniform(n));
    if (sessions[s1].empty() || sessions[s2].empty()) continue;
    const auto p1 = static_cast<std::size_t>(rng.uniform(sessions[s1].size()));
    const auto p2 = static_cast<std::size_t>(rng.uniform(sessions[s2].size()));
    const int x = sessions[s1][p1];
    const int y = sessions[s2][p2];
    if (x == y) continue;
    std::swap(sessions[s1][p1], sessions[s2][p2]);
    if (!session_fits(u, sessions, days, s1, rule_active) || !session_fits(u, sessions, days, s2, rule_active)) {
      std::swap(sessions[s1][p1], sessions[s2][p2]);
      continue;
    }
    if (options.trace) ++options.trace->evaluations;
    const int a = static_cast<int>(s1), b = static_cast<int>(s2);
    const double candidate = full ? full_score() : inc->exchange(x, y, a, b);
    if (candidate > current) {
      current = candidate;
      if (options.trace) ++options.trace->accepted;
    } else {
      std::swap(sessions[s1][p1], sessions[s2][p2]);
      if (!full) inc->undo(x, y, a, b);
    }
  }
  if (options.trace) options.trace->final_score = current;
}

}  // namespace

// ---------------------------------------------------------------- seed

std::uint64_t assignment_seed(std::string_view class_id, std::uint64_t period_index,
                              const std::vector<std::string>& templates, const SimulationParamsDto& params) {
  SipHasher h;
  h.write(class_id);
  h.write_byte(0xFF);
  h.write_u64_le(period_index);
  h.write_u64_le(templates_per_session(params));
  std::vector<std::string> sorted = templates;
  std::sort(sorted.begin(), sorted.end());  // std::string compares bytes as unsigned char
  for (const std::string& id : sorted) {
    h.write(id);
    h.write_byte(0xFF);
    h.write(weight_seed_text(template_weight(params, id)));
    h.write_byte(0xFF);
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
  if (templates.empty() || dates.empty()) return {};
  EngineRng rng(seed);

  std::vector<std::string> names = templates;
  for (const auto& [id, d] : history) names.push_back(id);
  const Universe u(std::move(names), themes, params);
  const std::vector<int> list = u.indices(templates);

  const bool rule_active = distinct_themes_of(u, list) >= 3;
  const std::uint64_t k = templates_per_session(params);
  const std::size_t k_eff = static_cast<std::size_t>(std::min<std::uint64_t>(list.size(), k));

  std::optional<std::vector<int>> first_previous;
  if (!history.empty()) {
    Date latest = history.begin()->second;
    for (const auto& [id, d] : history) latest = std::max(latest, d);
    std::vector<int> ids;
    for (const auto& [id, d] : history)
      if (d == latest) ids.push_back(u.index_of(id));
    first_previous = std::move(ids);
  }

  std::vector<std::vector<int>> sessions(dates.size());
  std::vector<int> bag;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const long long day = day_number(dates[i]);
    const std::vector<int>* previous = i == 0 ? (first_previous ? &*first_previous : nullptr) : &sessions[i - 1];
    const std::size_t kk = std::min(distinct_available(u, list, day), k_eff);
    if (kk == 0) continue;
    if (distinct_available(u, bag, day) < kk) {
      std::vector<int> more = build_bag(u, list, rng);
      bag.insert(bag.end(), more.begin(), more.end());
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
      auto [it, fresh] = history.emplace(id, s.date);
      if (!fresh && it->second < s.date) it->second = s.date;
    }
  return history;
}

// ---------------------------------------------------------------- rules on texts

bool themes_all_distinct(std::span<const std::string> ids, const ThemeMap& themes, bool rule_active) {
  if (!rule_active || ids.size() < 2) return true;
  std::vector<const std::string*> ts;
  for (const std::string& id : ids) {
    auto it = themes.find(id);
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
  const long long start = day_number(sessions.front().date);
  const long long end = day_number(sessions.back().date);
  std::map<std::string, std::vector<long long>> exposures;
  for (const auto& [id, d] : history) exposures[id].push_back(day_number(d));
  for (const SessionAssignment& s : sessions)
    for (const std::string& id : s.template_ids) exposures[id].push_back(day_number(s.date));
  double total = 0.0;
  for (auto& [id, ex] : exposures) {  // std::map: ascending byte order
    std::sort(ex.begin(), ex.end());
    ex.erase(std::unique(ex.begin(), ex.end()), ex.end());
    std::uint64_t n = 0;
    double s = 0.0;
    long long last = 0;
    for (long long e : ex) {
      if (e >= start) break;
      ++n;
      s = model.stability_after(n);
      last = e;
    }
    for (long long day = start; day <= end; ++day) {
      double r;
      if (std::binary_search(ex.begin(), ex.end(), day)) {
        ++n;
        s = model.stability_after(n);
        last = day;
        r = 1.0;
      } else if (n == 0) {
        r = 0.0;
      } else if (s <= 0.0) {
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
      if (l.empty() || l.back() != i) l.push_back(i);
    }
  double total = 0.0;
  for (const auto& [id, l] : where) {
    auto t = targets.find(id);
    const double target = t == targets.end() ? 0.0 : t->second;
    if (!(target > 0.0) || l.size() < 2) continue;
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
      out[id] = static_cast<double>(*o);
      continue;
    }
    const double e = template_weight(params, id) * total_slots / sum_of_weights;
    out[id] = e > 0.0 ? static_cast<double>(session_count) / e : 0.0;
  }
  return out;
}

// ---------------------------------------------------------------- greedy steps on texts

std::vector<std::string> build_weighted_bag(const std::vector<std::string>& templates,
                                            const SimulationParamsDto& params, EngineRng& rng) {
  const Universe u(templates, {}, params);
  std::vector<std::string> out;
  for (int id : build_bag(u, u.indices(templates), rng)) out.push_back(u.ids[static_cast<std::size_t>(id)]);
  return out;
}

std::vector<std::size_t> weighted_random_order(std::span<const double> weights, EngineRng& rng) {
  WeightedOrder order(weights, rng);
  std::vector<std::size_t> out;
  while (!order.done()) out.push_back(order.next());
  return out;
}

std::vector<std::string> pick_session_templates(std::vector<std::string>& bag, std::size_t k, const ThemeMap& themes,
                                                bool rule_active, const std::vector<std::string>* previous,
                                                const SimulationParamsDto& params, const Date& date, EngineRng& rng) {
  std::vector<std::string> names = bag;
  if (previous) names.insert(names.end(), previous->begin(), previous->end());
  const Universe u(std::move(names), themes, params);
  std::vector<int> ibag = u.indices(bag);
  std::optional<std::vector<int>> iprev;
  if (previous) iprev = u.indices(*previous);
  const PickContext ctx{u, rule_active, iprev ? &*iprev : nullptr, day_number(date)};
  std::vector<int> picked = pick(ibag, k, ctx, rng, nullptr);
  bag.clear();
  for (int id : ibag) bag.push_back(u.ids[static_cast<std::size_t>(id)]);
  std::vector<std::string> out;
  for (int id : picked) out.push_back(u.ids[static_cast<std::size_t>(id)]);
  return out;
}

}  // namespace vz::planning_engine
