#pragma once
// The generator of the list variables: one of the listed texts, at random or by position.
#include "core/template_creator/generators/value_generator.hpp"

namespace vz::template_creator {

class ListGenerator final : public ValueGenerator {
 public:
  // The current value starts as the first value (empty without values), then one draw.
  ListGenerator(std::string name, std::vector<std::string> values, util::RandomSource& rng);

  const std::string& name() const override { return name_; }
  VariableType variable_type() const override { return VariableType::List; }
  GeneratedValue generate() override;
  GeneratedValue generate_with_context(const DrawContext&) override { return generate(); }
  // The value at index modulo the count (empty without values).
  GeneratedValue generate_indexed(std::uint64_t index, const DrawContext&) override;
  GeneratedValue current_value() const override { return GeneratedValue::text(current_); }
  std::string latex_definition() const override { return "\\def\\" + name_ + "{" + current_ + "}"; }

 private:
  std::string name_;
  std::vector<std::string> values_;
  util::RandomSource& rng_;
  std::string current_;
};

}  // namespace vz::template_creator
