#include "core/resource_studio/basket.hpp"

#include <deque>
#include <numeric>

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
  return seed == 0 ? 0x9E3779B97F4A7C15ULL : seed;
}

void shuffle_positions(std::vector<std::size_t>& list, XorShift64Star& rng) {
  for (std::size_t j = list.size(); j >= 2; --j) std::swap(list[j - 1], list[rng.below(j)]);
}

DrawPlan plan_basket_draw(std::size_t h, std::uint32_t a, XorShift64Star& rng) {
  DrawPlan plan;
  plan.counts.assign(h, 0);
  std::vector<std::size_t> positions(h);
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  if (h >= a) {
    shuffle_positions(positions, rng);
    for (std::size_t i = 0; i < a; ++i) {
      plan.counts[positions[i]] = 1;
      plan.order.push_back(positions[i]);
    }
  } else {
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
                                                                          const BasketGenerator& generator) {
  if (paths.empty()) return std::unexpected(std::string("Le panier est vide : ajoutez au moins un template."));
  if (count == 0) return std::unexpected(std::string("Le nombre d'items doit être au moins 1."));
  if (auto ok = check_item_count(count); !ok) return std::unexpected(ok.error());

  const DrawPlan plan = plan_basket_draw(paths.size(), count, rng);
  std::vector<std::deque<BasketVersion>> queues(paths.size());
  for (std::size_t e = 0; e < paths.size(); ++e) {
    const std::uint32_t n = plan.counts[e];
    if (n == 0) continue;
    auto failed = [&](const std::string& why) { return "Erreur de génération pour " + paths[e] + " : " + why; };
    if (n == 1) {
      auto v = generator.one(paths[e]);
      if (!v) return std::unexpected(failed(v.error()));
      queues[e].push_back(std::move(*v));
      continue;
    }
    auto many = generator.many(paths[e], n);
    if (!many) return std::unexpected(failed(many.error()));
    for (auto& v : *many) queues[e].push_back(std::move(v));
    while (queues[e].size() < n) {
      auto v = generator.one(paths[e]);
      if (!v) return std::unexpected(failed(v.error()));
      queues[e].push_back(std::move(*v));
    }
  }

  std::vector<ResourceItemDto> items;
  items.reserve(count);
  for (std::size_t p = 0; p < plan.order.size(); ++p) {
    const std::size_t e = plan.order[p];
    if (queues[e].empty()) return std::unexpected("Tirage incohérent : plus de variante disponible pour " + paths[e]);
    BasketVersion v = std::move(queues[e].front());
    queues[e].pop_front();
    items.push_back({static_cast<std::uint32_t>(p + 1), std::move(v.theme), std::move(v.enonce), std::move(v.reponse),
                     std::move(v.details), paths[e]});
  }
  return items;
}

}  // namespace vz::resource_studio
