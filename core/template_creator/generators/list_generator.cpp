// ListGenerator: one of the listed texts.
#include "core/template_creator/generators/list_generator.hpp"

namespace vz::template_creator {

// Keeps one current text that each draw replaces; building the object already draws once, which
// calls the random source when there are values.
ListGenerator::ListGenerator(std::string name, std::vector<std::string> values, util::RandomSource& rng)
    : name_(std::move(name)), values_(std::move(values)), rng_(rng) {
  if (!values_.empty()) current_ = values_.front();
  generate();
}

GeneratedValue ListGenerator::generate() {
  if (!values_.empty()) current_ = values_[rng_.below(values_.size())];
  return current_value();
}

GeneratedValue ListGenerator::generate_indexed(std::uint64_t index, const DrawContext&) {
  // Wraps round: with 3 values, index 4 gives the second. The empty test comes first to avoid a
  // modulo by zero.
  current_ = values_.empty() ? std::string() : values_[index % values_.size()];
  return current_value();
}

}  // namespace vz::template_creator
