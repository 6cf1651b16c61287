#pragma once
// The generator of the variables declared in braces: whole numbers, decimals and fractions drawn in a
// range, with excluded values, exclusions against other variables and bounds from other variables.
// A strict end of the range ("1<=x<10") is never drawn; "<=" draws its end.
// A bound from another variable ("x<\p") holds for the value as written, after rounding to the kept
// decimals ("decimalesD1") and forcing the digit count ("decimalesG2"): a candidate that rounding
// carries onto or past the bound is drawn again.
#include <utility>

#include "core/template_creator/generators/value_generator.hpp"

namespace vz::template_creator {

// The number with exactly `digits` digits: missing ones appended at random, extra ones cut from the
// right (-5 with the digit 3 gives -47). Counts above 18 are taken as 18, the most a signed 64-bit
// number can always reach; 0 leaves the number as it is.
std::int64_t force_digit_count(std::int64_t v, unsigned digits, util::RandomSource& rng);

class ExoNumber final : public ValueGenerator {
 public:
  // Copies the declaration and draws once.
  ExoNumber(const TemplateVariable& v, util::RandomSource& rng);

  const std::string& name() const override { return var_.name; }
  VariableType variable_type() const override { return var_.variable_type; }
  GeneratedValue generate() override { return generate_with_context({}); }
  GeneratedValue generate_with_context(const DrawContext& ctx) override;
  GeneratedValue generate_indexed(std::uint64_t, const DrawContext& ctx) override { return generate_with_context(ctx); }
  GeneratedValue current_value() const override { return value_; }
  std::string latex_definition() const override;
  bool is_excluded(const GeneratedValue& value) const override;
  bool violates_constraints(const GeneratedValue& value, const DrawContext& ctx) const override;
  std::vector<std::string> dependencies() const override { return var_.excluded_variables; }
  bool last_draw_met() const override { return reason_.empty(); }
  std::string unmet_reason() const override { return reason_; }

 private:
  GeneratedValue candidate(double lo, double hi);
  // Whether the number breaks a bound constraint against the values of the context.
  bool breaks_bounds(double x, const DrawContext& ctx) const;
  bool rejects(const GeneratedValue& value, const DrawContext& ctx, bool check_bounds) const;
  // The declared range with its strict ends taken out where the draw can (whole numbers), and
  // whether a number lies on (or past) a strict end.
  std::pair<double, double> declared_range() const;
  bool outside_strict_ends(double x) const;
  TemplateVariable var_;
  util::RandomSource& rng_;
  GeneratedValue value_ = GeneratedValue::integer(0);
  std::string reason_;
};

}  // namespace vz::template_creator
