// The local search of a session assignment: random exchanges of two ids between two sessions, kept
// when they raise the score, with the score updated incrementally.
#include <cmath>

#include "core/planning_engine/assignment_steps.hpp"

namespace vz::planning_engine::detail {

namespace {

constexpr int kSearchIterations = 2000;
constexpr double kGapPenalty = 0.15;
constexpr double kMinSumOfWeights = 0x1p-52;  // 2.220446049250313e-16
constexpr double kMaxKeptValues = 8e6;        // day values kept by the incremental score (64 MB)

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

}  // namespace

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

}  // namespace vz::planning_engine::detail
