// The basket draw: generator, shares, order and generation calls.
#include <gtest/gtest.h>

#include <map>

#include "core/resource_studio/basket.hpp"

using namespace vz;
using namespace vz::resource_studio;

namespace {

// Versions "<path>#<n>" in generation order; `many` may return fewer than asked.
struct FakeGenerator {
  std::map<std::string, int> made;
  std::vector<std::string> calls;
  std::size_t many_short_by = 0;
  std::string failing;

  BasketGenerator get() {
    BasketGenerator g;
    g.one = [this](const std::string& p) -> std::expected<BasketVersion, std::string> {
      calls.push_back("one " + p);
      if (p == failing) return std::unexpected(std::string("Erreur de parsing: boom"));
      return next(p);
    };
    g.many = [this](const std::string& p, std::uint32_t n) -> std::expected<std::vector<BasketVersion>, std::string> {
      calls.push_back("many " + p + " " + std::to_string(n));
      if (p == failing) return std::unexpected(std::string("Erreur de parsing: boom"));
      std::vector<BasketVersion> v;
      for (std::size_t i = 0; i + many_short_by < n; ++i) v.push_back(next(p));
      return v;
    };
    return g;
  }
  BasketVersion next(const std::string& p) {
    const std::string id = p + "#" + std::to_string(++made[p]);
    return {"T " + id, "E " + id, "R " + id, "D " + id};
  }
};

}  // namespace

TEST(BasketDraw, GeneratorAndSeed) {
  XorShift64Star g(1);
  EXPECT_EQ(g.next(), 0x47e4ce4b896cdd1dULL);
  EXPECT_EQ(g.next(), 0xabcfa6a8e079651dULL);
  EXPECT_EQ(g.next(), 0xb9d10d8feb731f57ULL);
  EXPECT_EQ(seed_from_time(util::SystemTime(std::chrono::nanoseconds(0))), 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(seed_from_time(util::SystemTime(std::chrono::nanoseconds(-5))), 0x123456789ABCDEF0ULL);
  EXPECT_EQ(seed_from_time(util::SystemTime(std::chrono::seconds(2) + std::chrono::nanoseconds(7))), 2000000007u);
}

TEST(BasketDraw, SharesAndOrderFollowTheSeed) {
  struct Case {
    std::size_t entries;
    std::uint32_t count;
    std::uint64_t seed;
    std::vector<std::uint32_t> counts;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {2, 5, 42, {2, 3}, {1, 0, 0, 1, 1}},  // 5 over 2: one entry gives three, chosen by the first shuffle
      {3, 2, 7, {1, 0, 1}, {0, 2}},         // fewer draws than entries: one each, the third never read
      {2, 4, 9, {2, 2}, {0, 1, 0, 1}},      // even shares: only the order is shuffled
  };
  for (const auto& c : cases) {
    XorShift64Star rng(c.seed);
    auto plan = plan_basket_draw(c.entries, c.count, rng);
    EXPECT_EQ(plan.counts, c.counts) << c.seed;
    EXPECT_EQ(plan.order, c.order) << c.seed;
  }
}

TEST(BasketDraw, ItemsNumberedInDrawOrderWithTopUps) {
  FakeGenerator fake;
  fake.many_short_by = 2;
  XorShift64Star rng(42);
  auto items = draw_from_basket({"a.sty"}, 5, rng, fake.get());
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"many a.sty 5", "one a.sty", "one a.sty"}));
  ASSERT_EQ(items->size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*items)[i].num, i + 1);
    EXPECT_EQ((*items)[i].source_template, "a.sty");
    EXPECT_EQ((*items)[i].enonce, "E a.sty#" + std::to_string(i + 1));  // versions used in generation order
  }

  // The same path twice is two entries, generated once each; the third entry is not read.
  FakeGenerator twice;
  XorShift64Star rng2(7);
  auto two = draw_from_basket({"x.sty", "y.sty", "x.sty"}, 2, rng2, twice.get());
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(twice.calls, (std::vector<std::string>{"one x.sty", "one x.sty"}));
  EXPECT_EQ((*two)[1].theme, "T x.sty#2");

  // Same seed, same basket: the same draw.
  FakeGenerator f1, f2;
  XorShift64Star s1(99), s2(99);
  EXPECT_EQ(draw_from_basket({"a", "b", "c"}, 7, s1, f1.get()).value(),
            draw_from_basket({"a", "b", "c"}, 7, s2, f2.get()).value());
}

TEST(BasketDraw, Refusals) {
  FakeGenerator fake;
  fake.failing = "bad.sty";
  XorShift64Star rng(3);
  EXPECT_EQ(draw_from_basket({}, 0, rng, fake.get()).error(), "Le panier est vide : ajoutez au moins un template.");
  EXPECT_EQ(draw_from_basket({"a"}, 0, rng, fake.get()).error(), "Le nombre d'items doit être au moins 1.");
  EXPECT_EQ(draw_from_basket({"a"}, 4000000000u, rng, fake.get()).error(),
            "Le nombre d'items ne peut pas dépasser 1000.");
  EXPECT_EQ(draw_from_basket({"bad.sty"}, 2, rng, fake.get()).error(),
            "Aucun template du panier ne peut être tiré :\nbad.sty : Erreur de parsing: boom");
}

// A template that cannot be generated is left out, with every entry of the same path, and the draw
// goes on over the others: the count is reached, and the left-out entry is said.
TEST(BasketDraw, ABrokenTemplateIsLeftOutOfTheDraw) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    FakeGenerator fake;
    fake.failing = "bad.sty";
    XorShift64Star rng(seed);
    std::vector<LeftOutTemplate> left;
    auto items = draw_from_basket({"a", "bad.sty", "b", "bad.sty"}, 4, rng, fake.get(), &left);
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ((*items)[i].num, i + 1);
      EXPECT_NE((*items)[i].source_template, "bad.sty");
    }
    EXPECT_EQ(left, (std::vector<LeftOutTemplate>{{"bad.sty", "Erreur de parsing: boom"}}));
  }
}
