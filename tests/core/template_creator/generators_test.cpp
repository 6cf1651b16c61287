// Value generators: values stay within their declarations over many seeded draws.
#include <cmath>
#include <deque>
#include <set>

#include <gtest/gtest.h>

#include "core/template_creator/generators/arithmetic_number.hpp"
#include "core/template_creator/generators/exo_number.hpp"
#include "core/template_creator/generators/list_generator.hpp"
#include "core/template_creator/text.hpp"

namespace tc = vz::template_creator;

namespace {

// Draws many values from each kind of generator with fixed seeds and compares them with what the
// declaration allows. A declaration text is parsed first, then handed to a generator along with a
// random source, which later draws go on using. The first value exists as soon as the generator is
// constructed; each later draw replaces it, and the LaTeX definition, the met flag and the unmet
// reason describe the latest one. Comparing whole sets of seen values catches both a forbidden
// value and one that can never come out.
constexpr int kDraws = 3000;

tc::TemplateVariable decl(const std::string& text) {
  // The count check only reports and lets the test go on. With no variable at all, at(0) throws,
  // which ends the test as a failure.
  auto p = tc::parse_variables(text);
  EXPECT_EQ(p.variables.size(), 1u) << text;
  return p.variables.at(0);
}

// Hands out the given values as raw draws (each digit d as 10 + d, which `below(10)` maps to d).
class Scripted final : public vz::util::RandomSource {
 public:
  explicit Scripted(std::deque<std::uint64_t> v) : v_(std::move(v)) {}
  // Values leave in the order given, and the queue must hold at least as many as the code asks
  // for, because front() on an empty deque is undefined. A case with an empty queue therefore also
  // states that no draw is expected.
  std::uint64_t next_u64() override {
    std::uint64_t x = v_.front();
    v_.pop_front();
    return x;
  }

 private:
  std::deque<std::uint64_t> v_;
};

TEST(ExoNumber, IntegersCoverTheWholeRangeBothEndsIncluded) {
  vz::util::SeededRandom rng(1);
  tc::ExoNumber g(decl(R"(\def\a{1<=x<=10 int x!=5})"), rng);
  std::set<std::int64_t> seen;
  for (int i = 0; i < kDraws; ++i) {
    auto v = std::get<std::int64_t>(g.generate().v);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 10);
    ASSERT_NE(v, 5);
    seen.insert(v);
    // Read after the draw, so it must show the value just drawn: a 7 gives \def\a{7}.
    EXPECT_EQ(g.latex_definition(), "\\def\\a{" + tc::decimal(v) + "}");
  }
  EXPECT_EQ(seen, (std::set<std::int64_t>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
}

// A strict end ("<") is never drawn, a wide one ("<=") is: the values seen over many draws are
// exactly those the declaration reads as, whole numbers and decimals, negative bounds too.
TEST(ExoNumber, StrictEndsAreNeverDrawn) {
  struct Case {
    const char* text;
    // Kept as formatted text so that decimals compare exactly, without rounding noise; a whole
    // decimal such as -1 appears without a point.
    std::set<std::string> values;
  };
  const std::vector<Case> cases = {
      {R"(\def\a{1<=x<5 int})", {"1", "2", "3", "4"}},
      {R"(\def\a{1<x<=5 int})", {"2", "3", "4", "5"}},
      {R"(\def\a{1<x<5 int})", {"2", "3", "4"}},
      {R"(\def\a{1<=x<=5 int})", {"1", "2", "3", "4", "5"}},
      {R"(\def\a{-5<x<=-2 int})", {"-4", "-3", "-2"}},
      {R"(\def\a{-3<=x<0 int})", {"-3", "-2", "-1"}},
      {R"(\def\x{0.5<x<0.9 float decimalesD1})", {"0.6", "0.7", "0.8"}},
      {R"(\def\x{0.5<=x<0.9 float decimalesD1})", {"0.5", "0.6", "0.7", "0.8"}},
      {R"(\def\x{-1.2<x<=-0.9 float decimalesD1})", {"-1.1", "-1", "-0.9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vz::util::SeededRandom rng(11);
    tc::ExoNumber g(decl(c.text), rng);
    std::set<std::string> seen;
    for (int i = 0; i < kDraws; ++i) {
      auto v = g.generate();
      // Asserted at each draw, so that a value handed out for want of a valid one cannot slip into
      // the set.
      ASSERT_TRUE(g.last_draw_met()) << g.unmet_reason();
      seen.insert(tc::format_value(v));
    }
    EXPECT_EQ(seen, c.values);
  }
  // A hundred to a thousand, the thousand left out: the template's own words.
  vz::util::SeededRandom rng(3);
  tc::ExoNumber big(decl(R"(\def\a{100<=x<1000 int})"), rng);
  std::int64_t top = 0;
  // 60000 draws over 900 admissible values make it practically certain that 999 turns up, while a
  // single 1000 would raise the maximum and fail the check.
  for (int i = 0; i < 20 * kDraws; ++i) top = std::max(top, std::get<std::int64_t>(big.generate().v));
  EXPECT_EQ(top, 999);
}

TEST(ExoNumber, DigitCountOfIntegers) {
  vz::util::SeededRandom rng(2);
  // The range applies before the digits are added: a number from 1 to 9 is extended to three
  // digits, so the results lie between 100 and 999, outside the written range.
  tc::ExoNumber g(decl(R"(\def\a{1<=x<10 int decimalesG3})"), rng);
  for (int i = 0; i < kDraws; ++i) {
    auto v = std::get<std::int64_t>(g.generate().v);
    ASSERT_GE(v, 100);
    ASSERT_LE(v, 999);
  }
}

TEST(ExoNumber, ForceDigitCount) {
  struct Case {
    std::int64_t v;
    unsigned n;
    std::deque<std::uint64_t> digits;
    std::int64_t expected;
  };
  // Each missing digit is added as value * 10 + digit, sign included: -5 with digit 3 gives -50 +
  // 3 = -47, and 7 with 2 then 5 gives 72, then 725. Too many digits are cut from the right, so
  // 123456 becomes 12. Zero has to draw until a digit other than 0 comes: 0, 0, 4, 1, 5 ends as
  // 415. A count of 0 leaves the number alone.
  const std::vector<Case> cases = {
      {-5, 2, {13}, -47}, {7, 3, {12, 15}, 725}, {123456, 2, {}, 12}, {0, 3, {10, 10, 14, 11, 15}, 415},
      {5, 0, {}, 5},      {9, 1, {}, 9},
  };
  for (const auto& c : cases) {
    Scripted rng(c.digits);
    EXPECT_EQ(tc::force_digit_count(c.v, c.n, rng), c.expected) << c.v << " " << c.n;
  }
  // Counts beyond what a 64-bit number can always reach stop at 18 digits instead of looping.
  vz::util::SeededRandom rng(3);
  auto big = tc::force_digit_count(7, 255, rng);
  EXPECT_EQ(tc::decimal(big).size(), 18u);
}

TEST(ExoNumber, FloatsKeepTheirDecimals) {
  vz::util::SeededRandom rng(4);
  tc::ExoNumber g(decl(R"(\def\p{0<=x<1 float decimalesD2})"), rng);
  for (int i = 0; i < kDraws; ++i) {
    double v = std::get<double>(g.generate().v);
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
    std::string text = tc::format_value(g.current_value());
    auto dot = text.find('.');
    // A whole value such as 0 is written without a point, so it has no decimals to check.
    if (dot == std::string::npos) continue;
    ASSERT_LE(text.size() - dot - 1, 2u) << text;
    ASSERT_NE(text.back(), '0') << text;  // 0.5, not 0.50
  }
}

TEST(ExoNumber, Fractions) {
  vz::util::SeededRandom rng(5);
  // Equal ends pin the numerator to 0, so these two lines check the denominator chosen at
  // construction: 4 without an exclusion, 5 when the declaration excludes 4.
  EXPECT_EQ(tc::format_value(tc::ExoNumber(decl(R"(\def\f{0<=x<=0 frac})"), rng).current_value()), "\\dfrac{0}{4}");
  EXPECT_EQ(tc::format_value(tc::ExoNumber(decl(R"(\def\f{0<=x<=0 frac x!=4})"), rng).current_value()), "\\dfrac{0}{5}");
  tc::ExoNumber g(decl(R"(\def\f{-3<=x<3 frac x!=2})"), rng);
  for (int i = 0; i < kDraws; ++i) {
    auto f = std::get<tc::Fraction>(g.generate().v);
    ASSERT_GE(f.numerator, -3);
    ASSERT_LE(f.numerator, 3);
    ASSERT_NE(f.denominator, 0);
    // The exclusion is held against the quotient, so 2/1 must not come out although 2 is an
    // allowed numerator.
    ASSERT_NE(static_cast<double>(f.numerator) / static_cast<double>(f.denominator), 2.0);
  }
}

TEST(ExoNumber, ContextBoundsAndExclusions) {
  vz::util::SeededRandom rng(6);
  // In this raw string \n is a reference to the variable n, not a line break. References are
  // looked up in the context given at the draw: n = 5 and m = 3 cut 0 to 99 down to 0, 1, 2 and 4.
  // A name the context lacks drops its bound, and the draw still counts as met.
  tc::ExoNumber below(decl(R"(\def\b{0<=x<100 int x<\n x!=\m x>=\absent})"), rng);
  const tc::DrawContext ctx{{"n", 5.0}, {"m", 3.0}};
  std::set<std::int64_t> seen;
  for (int i = 0; i < kDraws; ++i) {
    seen.insert(std::get<std::int64_t>(below.generate_with_context(ctx).v));
    ASSERT_TRUE(below.last_draw_met());
  }
  EXPECT_EQ(seen, (std::set<std::int64_t>{0, 1, 2, 4}));

  // A strict bound on a decimal is strict even where 2^-52 is below the spacing of doubles.
  tc::ExoNumber strict(decl(R"(\def\y{5<=x<=5 float x<\n})"), rng);
  // Only 5 is in the range and x<5 refuses it. Doubles near 5 are 2^-50 apart, so 5 - 2^-52 rounds
  // back to 5 and could not serve as the strict limit.
  strict.generate_with_context(ctx);
  EXPECT_FALSE(strict.last_draw_met());
  tc::ExoNumber loose(decl(R"(\def\y{5<=x<=5 float x<=\n})"), rng);
  EXPECT_EQ(std::get<double>(loose.generate_with_context(ctx).v), 5.0);
  EXPECT_TRUE(loose.last_draw_met());
}

TEST(ExoNumber, UnmetDeclarationsAreReported) {
  vz::util::SeededRandom rng(7);
  tc::ExoNumber none(decl(R"(\def\z{0<=x<=0 int x!=0})"), rng);
  // The only value in the range is excluded. The generator still hands out 0, so callers must look
  // at the flag to learn that the declaration was not met.
  EXPECT_EQ(none.current_value(), tc::GeneratedValue::integer(0));
  EXPECT_FALSE(none.last_draw_met());
  EXPECT_NE(none.unmet_reason().find("'z'"), std::string::npos);

  tc::ExoNumber crossed(decl(R"(\def\c{1<=x<10 int x>\n})"), rng);
  crossed.generate_with_context({{"n", 10.0}});
  EXPECT_FALSE(crossed.last_draw_met());

  // Bounds written the wrong way round: the lower one, as before.
  tc::ExoNumber reversed(decl(R"(\def\r{10<=x<1 int})"), rng);
  // The lower one means the end written on the left, 10, not the smaller number.
  EXPECT_EQ(reversed.current_value(), tc::GeneratedValue::integer(10));
  EXPECT_TRUE(reversed.last_draw_met());
}

TEST(ListGenerator, RandomAndIndexed) {
  vz::util::SeededRandom rng(8);
  tc::ListGenerator g("c", {"rouge", "vert", "bleu"}, rng);
  std::set<std::string> seen;
  for (int i = 0; i < kDraws; ++i) seen.insert(std::get<std::string>(g.generate().v));
  EXPECT_EQ(seen, (std::set<std::string>{"rouge", "vert", "bleu"}));
  const std::vector<std::string> expected = {"rouge", "vert", "bleu", "rouge"};
  // The index wraps round the list: 3 modulo 3 is 0, hence rouge again. The definition checked
  // next is that of this last indexed call.
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(std::get<std::string>(g.generate_indexed(i, {}).v), expected[i]);
  EXPECT_EQ(g.latex_definition(), "\\def\\c{rouge}");

  tc::ListGenerator empty("e", {}, rng);
  EXPECT_EQ(empty.current_value(), tc::GeneratedValue::text(""));
  EXPECT_EQ(empty.latex_definition(), "\\def\\e{}");
}

// Divides out the given primes with repetition and appends whatever remains, prime or not: 44 with
// {2, 3, 7} gives 2, 2, 11. A foreign factor thus shows up in the result. n must not be 0, which
// every prime divides for ever.
std::vector<std::uint64_t> factor(std::uint64_t n, const std::vector<std::uint64_t>& primes) {
  std::vector<std::uint64_t> out;
  for (auto p : primes)
    while (n % p == 0) n /= p, out.push_back(p);
  if (n != 1) out.push_back(n);
  return out;
}

TEST(ArithmeticNumberGenerator, ProductsOfAllowedFactorsWithinLimits) {
  vz::util::SeededRandom rng(9);
  auto block = tc::parse_variables(
                   "ArithmeticNumber(allowed_generators=[2, 3, 7], prime_length=[2, 3], inf=10, sup=200, name=\"N\")")
                   .arithmetic_numbers.at(0);
  tc::ArithmeticNumberGenerator g(block, rng);
  std::set<std::int64_t> seen;
  for (int i = 0; i < kDraws; ++i) {
    auto v = std::get<std::int64_t>(g.generate().v);
    ASSERT_TRUE(g.last_draw_met());
    ASSERT_GE(v, 10);
    ASSERT_LE(v, 200);
    auto f = factor(static_cast<std::uint64_t>(v), {2, 3, 7});
    // Repeated factors count one by one: 14 = 2 * 7 has two and 147 = 3 * 7 * 7 has three. The
    // limits cut further, since 2 * 3 = 6 is below 10 and 7 * 7 * 7 = 343 is above 200.
    ASSERT_GE(f.size(), 2u);
    ASSERT_LE(f.size(), 3u);
    for (auto p : f) ASSERT_TRUE(p == 2 || p == 3 || p == 7) << v;
    seen.insert(v);
  }
  EXPECT_TRUE(seen.contains(14) && seen.contains(147));  // both factor counts occur
  EXPECT_EQ(g.latex_definition().substr(0, 7), "\\def\\N{");

  auto unreachable = tc::default_arithmetic_number();
  unreachable.inf = 200000;  // above 19^4
  unreachable.sup = 300000;
  tc::ArithmeticNumberGenerator out_of_reach(unreachable, rng);
  // 19^4 is 130321, so no product reaches the lower limit. Construction already makes the first
  // draw, and no call to generate is needed to see it fail.
  EXPECT_FALSE(out_of_reach.last_draw_met());
  EXPECT_NE(out_of_reach.unmet_reason().find("ArithmeticNumber 'arith'"), std::string::npos);

  auto empty = tc::default_arithmetic_number();
  empty.allowed_generators.clear();
  empty.sup = UINT64_MAX;
  tc::ArithmeticNumberGenerator fallback(empty, rng);
  for (int i = 0; i < 200; ++i)
    for (auto p : factor(static_cast<std::uint64_t>(std::get<std::int64_t>(fallback.generate().v)), {2, 3, 5, 7}))
      ASSERT_LE(p, 7u);
}

TEST(GeneratedValue, TextAndNumericForms) {
  EXPECT_EQ(tc::format_value(tc::GeneratedValue::integer(-12)), "-12");
  EXPECT_EQ(tc::format_value(tc::GeneratedValue::real(2.5)), "2.5");
  EXPECT_EQ(tc::format_value(tc::GeneratedValue::real(1e21)), "1000000000000000000000");
  EXPECT_EQ(tc::format_value(tc::GeneratedValue::real(-0.0)), "-0");
  EXPECT_EQ(tc::format_value(tc::GeneratedValue::fraction(1, 4)), "\\dfrac{1}{4}");
  EXPECT_EQ(tc::numeric_value(tc::GeneratedValue::fraction(1, 4)), 0.25);
  // A zero denominator gives no number at all rather than an infinity.
  EXPECT_EQ(tc::numeric_value(tc::GeneratedValue::fraction(1, 0)), std::nullopt);
  EXPECT_EQ(tc::numeric_value(tc::GeneratedValue::text("x")), std::nullopt);
  EXPECT_EQ(tc::shortest_decimal(NAN), "NaN");
  EXPECT_EQ(tc::shortest_decimal(0.0), "0");
  // The double nearest 1e23 lies slightly below it; the shortest digits that read back are a
  // single 1, padded with zeros and written without an exponent.
  EXPECT_EQ(tc::shortest_decimal(1e23), "100000000000000000000000");
  EXPECT_EQ(tc::shortest_decimal(-0.00012), "-0.00012");
  EXPECT_EQ(tc::shortest_decimal(123.456), "123.456");
  // Two characters for "0.", then 323 zeros and the final 5.
  EXPECT_EQ(tc::shortest_decimal(5e-324).size(), 326u);
  EXPECT_EQ(tc::shortest_decimal(-INFINITY), "-inf");
}

}  // namespace
