#pragma once
// The generator of the ArithmeticNumber blocks: a product of a few factors drawn from a list, within
// [inf, sup].
#include "core/template_creator/generators/value_generator.hpp"

namespace vz::template_creator {

class ArithmeticNumberGenerator final : public ValueGenerator {
 public:
  // Copies the block and draws once.
  ArithmeticNumberGenerator(const ArithmeticNumber& block, util::RandomSource& rng);

  const std::string& name() const override { return block_.name; }
  VariableType variable_type() const override { return VariableType::Int; }
  GeneratedValue generate() override;
  GeneratedValue generate_with_context(const DrawContext&) override { return generate(); }
  GeneratedValue generate_indexed(std::uint64_t, const DrawContext&) override { return generate(); }
  GeneratedValue current_value() const override {
    return GeneratedValue::integer(static_cast<std::int64_t>(product_));
  }
  std::string latex_definition() const override;
  bool last_draw_met() const override { return reason_.empty(); }
  std::string unmet_reason() const override { return reason_; }

 private:
  ArithmeticNumber block_;
  util::RandomSource& rng_;
  std::uint64_t product_ = 1;
  std::string reason_;
};

}  // namespace vz::template_creator
