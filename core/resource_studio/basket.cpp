/*
 * Plans how many versions each template gives, asks the generator for them, then deals them out in
 * the planned order as items numbered from 1. Counts and order refer to positions in the list of
 * entries still usable, which map back to the caller's paths. When an entry fails, the whole pass
 * is thrown away and a new plan is made without it. The generator state runs on through such
 * passes, so a repeated seed gives the same draw only if the same entries fail.
 */
#include "core/resource_studio/basket.hpp"

#include <deque>
#include <numeric>
#include <optional>

#include "core/resource_studio/recipes.hpp"

namespace vz::resource_studio {

std::uint64_t XorShift64Star::next() {
  x_ ^= x_ >> 12;
  x_ ^= x_ << 25;
  x_ ^= x_ >> 27;
  return x_ * 0x2545F4914F6CDD1DULL;
}

std::uint64_t seed_from_time(util::SystemTime t) {
  const auto ns = t.time_since_epoch().count();
  if (ns < 0) return 0x123456789ABCDEF0ULL;
  const auto seed = static_cast<std::uint64_t>(ns);
  // Shifts and xors keep a zero state at zero, so a zero seed would make every later number 0.
  return seed == 0 ? 0x9E3779B97F4A7C15ULL : seed;
}

void shuffle_positions(std::vector<std::size_t>& list, XorShift64Star& rng) {
  // Stopping at 2 means an empty or one-element list takes no number from rng.
  for (std::size_t j = list.size(); j >= 2; --j) std::swap(list[j - 1], list[rng.below(j)]);
}

DrawPlan plan_basket_draw(std::size_t h, std::uint32_t a, XorShift64Star& rng) {
  DrawPlan plan;
  plan.counts.assign(h, 0);
  std::vector<std::size_t> positions(h);
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  // Enough entries for all draws: none is used twice. With h = 5 and a = 3, the first three
  // shuffled positions get one draw each.
  if (h >= a) {
    shuffle_positions(positions, rng);
    for (std::size_t i = 0; i < a; ++i) {
      plan.counts[positions[i]] = 1;
      plan.order.push_back(positions[i]);
    }
  } else {
    // Here a > h, so h fits in 32 bits; h must not be 0. With a = 11 and h = 4, each is 2 and
    // extra is 3: three entries picked by the shuffle get 3 draws, the fourth keeps 2.
    const std::uint32_t each = a / static_cast<std::uint32_t>(h);
    const std::size_t extra = a % h;
    plan.counts.assign(h, each);
    if (extra > 0) {
      shuffle_positions(positions, rng);
      for (std::size_t i = 0; i < extra; ++i) ++plan.counts[positions[i]];
    }
    for (std::size_t e = 0; e < h; ++e) plan.order.insert(plan.order.end(), plan.counts[e], e);
  }
  shuffle_positions(plan.order, rng);
  return plan;
}

std::expected<std::vector<ResourceItemDto>, std::string> draw_from_basket(const std::vector<std::string>& paths,
                                                                          std::uint32_t count, XorShift64Star& rng,
                                                                          const BasketGenerator& generator,
                                                                          std::vector<LeftOutTemplate>* left_out) {
  if (paths.empty()) return std::unexpected(std::string("Le panier est vide : ajoutez au moins un template."));
  if (count == 0) return std::unexpected(std::string("Le nombre d'items doit être au moins 1."));
  if (auto ok = check_item_count(count); !ok) return std::unexpected(ok.error());

  // The entries still drawn from (basket positions); one that cannot be generated is left out and
  // the draw planned again over the others.
  std::vector<std::size_t> usable(paths.size());
  std::iota(usable.begin(), usable.end(), std::size_t{0});
  std::vector<LeftOutTemplate> dropped;
  // Each pass returns or removes at least one entry, so the loop ends.
  while (true) {
    if (usable.empty()) {
      std::string out = "Aucun template du panier ne peut être tiré :";
      for (const auto& d : dropped) out += "\n" + d.path + " : " + d.reason;
      return std::unexpected(std::move(out));
    }
    const DrawPlan plan = plan_basket_draw(usable.size(), count, rng);
    std::vector<std::deque<BasketVersion>> queues(usable.size());
    std::optional<std::size_t> failed;
    for (std::size_t e = 0; e < usable.size() && !failed; ++e) {
      const std::uint32_t n = plan.counts[e];
      if (n == 0) continue;
      const std::string& path = paths[usable[e]];
      auto fail = [&](std::string why) {
        dropped.push_back({path, std::move(why)});
        failed = e;
      };
      if (n == 1) {
        auto v = generator.one(path);
        if (!v) fail(v.error());
        else queues[e].push_back(std::move(*v));
        continue;
      }
      auto many = generator.many(path, n);
      if (!many) {
        fail(many.error());
        continue;
      }
      for (auto& v : *many) queues[e].push_back(std::move(v));
      // The batch may come back short; single versions make up the difference, without the batch's
      // promise of distinct variables.
      while (queues[e].size() < n && !failed) {
        auto v = generator.one(path);
        if (!v) fail(v.error());
        else queues[e].push_back(std::move(*v));
      }
    }
    if (failed) {
      // Every entry naming the same file goes with it.
      const std::string bad = paths[usable[*failed]];
      // With paths {A, B, A} and A failing, positions 0 and 2 both go and only B is planned again.
      std::erase_if(usable, [&](std::size_t i) { return paths[i] == bad; });
      continue;
    }
    std::vector<ResourceItemDto> items;
    items.reserve(count);
    for (std::size_t p = 0; p < plan.order.size(); ++p) {
      const std::size_t e = plan.order[p];
      const std::string& path = paths[usable[e]];
      // Guards front() against an empty queue, which would be undefined behaviour.
      if (queues[e].empty()) return std::unexpected("Tirage incohérent : plus de variante disponible pour " + path);
      BasketVersion v = std::move(queues[e].front());
      queues[e].pop_front();
      items.push_back({static_cast<std::uint32_t>(p + 1), std::move(v.theme), std::move(v.enonce), std::move(v.reponse),
                       std::move(v.details), path});
    }
    // Written on success only; an error return leaves the caller's list as it was.
    if (left_out) *left_out = std::move(dropped);
    return items;
  }
}

}  // namespace vz::resource_studio
