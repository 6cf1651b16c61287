#pragma once
// Value generators: one per declared variable or ArithmeticNumber block, drawing random values and
// writing the last one as a LaTeX definition ("\def\a{4}").
//
//   vz::util::SeededRandom rng(7);                      // tests; the program uses vz::util::thread_random()
//   ExoNumber g(variable, rng);                          // draws once when built
//   DrawContext ctx{{"n", 5.0}};
//   g.generate_with_context(ctx);
//   if (!g.last_draw_met()) error = g.unmet_reason();    // no value met the declaration
//   std::string def = g.latex_definition();             // "\def\x{3}"
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/template_creator/parser/variable_parser.hpp"
#include "core/util/random.hpp"

namespace vz::template_creator {

struct Fraction {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  bool operator==(const Fraction&) const = default;
};

// Integer, Float, Fraction or Text.
struct GeneratedValue {
  std::variant<std::int64_t, double, Fraction, std::string> v;
  static GeneratedValue integer(std::int64_t x) { return {x}; }
  static GeneratedValue real(double x) { return {x}; }
  static GeneratedValue fraction(std::int64_t n, std::int64_t d) { return {Fraction{n, d}}; }
  static GeneratedValue text(std::string s) { return {std::move(s)}; }
  bool operator==(const GeneratedValue&) const = default;
};

// "7", "2.5" (shortest decimal), "\dfrac{1}{4}", or the text unchanged.
std::string format_value(const GeneratedValue& value);
// The value as a number: none for a text or a fraction with denominator 0.
std::optional<double> numeric_value(const GeneratedValue& value);

// Numbers already drawn for the other variables of the same attempt.
using DrawContext = std::map<std::string, double, std::less<>>;

inline constexpr std::uint32_t kMaxAttempts = 100;

class ValueGenerator {
 public:
  virtual ~ValueGenerator() = default;
  virtual const std::string& name() const = 0;
  virtual VariableType variable_type() const = 0;
  virtual GeneratedValue generate() = 0;
  virtual GeneratedValue generate_with_context(const DrawContext& ctx) = 0;
  virtual GeneratedValue generate_indexed(std::uint64_t index, const DrawContext& ctx) = 0;
  virtual GeneratedValue current_value() const = 0;
  virtual std::string latex_definition() const = 0;
  virtual bool is_excluded(const GeneratedValue&) const { return false; }
  virtual bool violates_constraints(const GeneratedValue&, const DrawContext&) const { return false; }
  virtual std::uint32_t max_attempts() const { return kMaxAttempts; }
  virtual std::vector<std::string> dependencies() const { return {}; }
  // Whether the last draw gave a value that meets the declaration; when not, the French reason.
  virtual bool last_draw_met() const { return true; }
  virtual std::string unmet_reason() const { return {}; }
};

}  // namespace vz::template_creator
