// The lines the guided variable dialog writes, the tips panel offers and the information screen's
// template examples show (listed in fixtures/template_ranges/drawn_ranges.json, which the front
// end's tests hold its dialog, tips and examples to) draw what they say: over 200 draws, both ends
// come out and nothing falls outside or off the step.
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/template_creator/generators/exo_number.hpp"
#include "core/template_creator/parser/variable_parser.hpp"
#include "core/util/random.hpp"
#include "tests/support/support.hpp"

namespace tc = vz::template_creator;

namespace {

constexpr int kDraws = 200;

struct Case {
  std::string line;
  double min, max, step;
};

std::vector<Case> cases() {
  auto doc = nlohmann::json::parse(vz::test::read_file(vz::test::fixtures_dir() / "template_ranges" / "drawn_ranges.json"));
  std::vector<Case> out;
  for (const auto& d : doc.at("dialog"))
    out.push_back({d.at("line").get<std::string>(), d.at("min").get<double>(), d.at("max").get<double>(), d.at("step").get<double>()});
  for (const auto& t : doc.at("tips"))
    out.push_back({t.at("shown").get<std::string>(), t.at("min").get<double>(), t.at("max").get<double>(), t.at("step").get<double>()});
  for (const auto& d : doc.at("demo"))
    out.push_back({d.at("line").get<std::string>(), d.at("min").get<double>(), d.at("max").get<double>(), d.at("step").get<double>()});
  return out;
}

TEST(DrawnRanges, DialogTipsAndExampleLinesDrawBothEndsAndNothingOutside) {
  auto all = cases();
  ASSERT_GE(all.size(), 4u);
  vz::util::SeededRandom rng(51);
  for (const auto& c : all) {
    SCOPED_TRACE(c.line);
    auto parsed = tc::parse_variables(c.line);
    ASSERT_EQ(parsed.variables.size(), 1u);
    const auto& v = parsed.variables[0];
    EXPECT_EQ(v.min, c.min);
    EXPECT_EQ(v.max, c.max);
    // Written back, the line reads as it draws.
    EXPECT_EQ(tc::format_variable(v), c.line);
    tc::ExoNumber gen(v, rng);
    bool low = false, high = false;
    for (int i = 0; i < kDraws; ++i) {
      auto x = tc::numeric_value(gen.generate());
      ASSERT_TRUE(x);
      EXPECT_GE(*x, c.min - 1e-9);
      EXPECT_LE(*x, c.max + 1e-9);
      double steps = (*x - c.min) / c.step;
      EXPECT_NEAR(steps, std::round(steps), 1e-6) << *x << " is off the step " << c.step;
      low = low || std::abs(*x - c.min) < 1e-9;
      high = high || std::abs(*x - c.max) < 1e-9;
    }
    EXPECT_TRUE(low) << "the minimum " << c.min << " never came out";
    EXPECT_TRUE(high) << "the maximum " << c.max << " never came out";
  }
}

}  // namespace
