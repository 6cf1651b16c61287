// Text and number forms of drawn values.
#include "core/template_creator/generators/value_generator.hpp"

#include "core/template_creator/text.hpp"

namespace vz::template_creator {

// Visits the variant of a drawn value with one overload per alternative, giving its LaTeX text or
// its number as a double.
std::string format_value(const GeneratedValue& value) {
  struct V {
    std::string operator()(std::int64_t x) const { return decimal(x); }
    std::string operator()(double x) const { return shortest_decimal(x); }
    std::string operator()(const Fraction& f) const {
      // Both parts are written as stored, without reducing: -2 over 4 gives \dfrac{-2}{4}.
      return "\\dfrac{" + decimal(f.numerator) + "}{" + decimal(f.denominator) + "}";
    }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(V{}, value.v);
}

std::optional<double> numeric_value(const GeneratedValue& value) {
  struct V {
    // Beyond 2^53 a double can't hold every whole number, so large values may be rounded.
    std::optional<double> operator()(std::int64_t x) const { return static_cast<double>(x); }
    std::optional<double> operator()(double x) const { return x; }
    std::optional<double> operator()(const Fraction& f) const {
      // Stops a division that would give infinity or NaN, which would then pass for a number.
      if (f.denominator == 0) return std::nullopt;
      return static_cast<double>(f.numerator) / static_cast<double>(f.denominator);
    }
    std::optional<double> operator()(const std::string&) const { return std::nullopt; }
  };
  return std::visit(V{}, value.v);
}

}  // namespace vz::template_creator
