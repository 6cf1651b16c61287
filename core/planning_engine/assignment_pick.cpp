// The greedy pick of a session assignment: the weighted bag, its random order, the pick of one
// session; and the same steps over id texts for tests.
#include <cmath>
#include <functional>
#include <limits>

#include "core/planning_engine/assignment_steps.hpp"

namespace vz::planning_engine {

namespace detail {

namespace {

constexpr int kStrictAttempts = 100;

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

}  // namespace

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

std::vector<int> pick(std::vector<int>& bag, std::size_t k, const PickContext& c, EngineRng& rng,
                      AssignmentTrace* trace) {
  if (bag.size() < k) return {};
  std::vector<double> weights(bag.size());
  for (std::size_t p = 0; p < bag.size(); ++p) weights[p] = c.u.weight[static_cast<std::size_t>(bag[p])];
  const bool avoid_previous = c.previous && !c.previous->empty();
  std::vector<int> chosen;
  std::vector<std::size_t> positions;
  // One pass over a fresh weighted order; the strict pass applies the theme and no-repeat rules too.
  auto attempt = [&](bool strict) {
    WeightedOrder order(weights, rng);
    chosen.clear();
    positions.clear();
    while (chosen.size() < k && !order.done()) {
      const std::size_t p = order.next();
      const int t = bag[p];
      if (!c.u.available(t, c.day) || contains(chosen, t)) continue;
      if (strict) {
        chosen.push_back(t);
        const bool themes_fine = themes_ok(c.u, chosen.data(), chosen.size(), c.rule_active);
        chosen.pop_back();
        if (!themes_fine) continue;
        if (avoid_previous && contains(*c.previous, t)) continue;
      }
      chosen.push_back(t);
      positions.push_back(p);
    }
  };
  for (int n = 0; n < kStrictAttempts; ++n) {
    attempt(true);
    if (chosen.size() == k) {
      remove_positions(bag, positions);
      return chosen;
    }
  }
  if (trace) ++trace->relaxed_picks;
  attempt(false);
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

}  // namespace detail

using namespace detail;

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
