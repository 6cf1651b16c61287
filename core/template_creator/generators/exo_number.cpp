// ExoNumber: whole numbers, decimals and fractions in a range with exclusions and bounds.
#include "core/template_creator/generators/exo_number.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/template_creator/text.hpp"
#include "core/util/log_targets.hpp"

namespace vz::template_creator {

namespace {

constexpr unsigned kMaxDigits = 18;

unsigned digit_count(std::int64_t v) {
  std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  unsigned n = 1;
  while (a >= 10) a /= 10, ++n;
  return n;
}

// Cut toward zero to a signed 64-bit integer; beyond the range the nearest limit, a non-number 0.
std::int64_t to_int(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// Uniform in [lo, hi], both ends included.
double draw_real(util::RandomSource& rng, double lo, double hi) {
  double u = static_cast<double>(rng.next_u64() >> 11) / 9007199254740991.0;  // 2^53 - 1
  double span = hi - lo;
  double t = std::isfinite(span) ? lo + u * span : lo * (1 - u) + hi * u;
  return std::clamp(t, lo, hi);
}

}  // namespace

std::int64_t force_digit_count(std::int64_t v, unsigned digits, util::RandomSource& rng) {
  if (digits == 0) return v;
  digits = std::min(digits, kMaxDigits);
  while (digit_count(v) < digits) {
    auto d = static_cast<std::int64_t>(rng.below(10));
    v = v * 10 + d;  // a negative number moves toward zero: -5 with 3 gives -47
  }
  while (digit_count(v) > digits) v /= 10;
  return v;
}

ExoNumber::ExoNumber(const TemplateVariable& v, util::RandomSource& rng) : var_(v), rng_(rng) { generate(); }

std::string ExoNumber::latex_definition() const { return "\\def\\" + var_.name + "{" + format_value(value_) + "}"; }

bool ExoNumber::is_excluded(const GeneratedValue& value) const {
  auto x = numeric_value(value);
  return x && std::find(var_.excluded_values.begin(), var_.excluded_values.end(), *x) != var_.excluded_values.end();
}

bool ExoNumber::violates_constraints(const GeneratedValue& value, const DrawContext& ctx) const {
  return rejects(value, ctx, true);
}

bool ExoNumber::breaks_bounds(double x, const DrawContext& ctx) const {
  // Fractions are bounded through their numerator and denominator ranges only.
  if (var_.variable_type != VariableType::Int && var_.variable_type != VariableType::Float) return false;
  for (const auto& b : var_.bound_constraints) {
    auto it = ctx.find(b.variable);
    if (it == ctx.end()) continue;
    const double v = it->second;
    if ((b.op == "<" && !(x < v)) || (b.op == "<=" && !(x <= v)) || (b.op == ">" && !(x > v)) ||
        (b.op == ">=" && !(x >= v)))
      return true;
  }
  return false;
}

bool ExoNumber::outside_strict_ends(double x) const {
  // Whole numbers and fractions leave strict ends out of the range they draw from (declared_range);
  // a digit count forced on a decimal ("decimalesG") leaves its range anyway.
  if (var_.variable_type != VariableType::Float || var_.decimales_g != 0) return false;
  return (var_.min_strict && x <= var_.min) || (var_.max_strict && x >= var_.max);
}

std::pair<double, double> ExoNumber::declared_range() const {
  double lo = var_.min, hi = var_.max;
  // A strict end is never drawn: whole numbers (and a fraction's terms) start at the next whole number
  // inside; a decimal landing on it is drawn again (outside_strict_ends).
  if (var_.variable_type == VariableType::Int || var_.variable_type == VariableType::Frac) {
    if (var_.min_strict) lo = std::floor(var_.min) + 1;
    if (var_.max_strict) hi = std::ceil(var_.max) - 1;
  }
  return {lo, hi};
}

bool ExoNumber::rejects(const GeneratedValue& value, const DrawContext& ctx, bool check_bounds) const {
  auto x = numeric_value(value);
  if (!x) return false;
  if (is_excluded(value) || outside_strict_ends(*x)) return true;
  if (ctx.empty()) return false;
  for (const auto& other : var_.excluded_variables) {
    auto it = ctx.find(other);
    if (it != ctx.end() && std::fabs(*x - it->second) < 1e-9) return true;
  }
  // The bounds hold for the value as it is written: rounding to the kept decimals or forcing the
  // digit count can carry a number drawn inside the bounds onto or past one of them.
  return check_bounds && breaks_bounds(*x, ctx);
}

GeneratedValue ExoNumber::candidate(double lo, double hi) {
  switch (var_.variable_type) {
    case VariableType::Float: {
      if (lo > hi) return GeneratedValue::real(lo);
      double t = draw_real(rng_, lo, hi);
      if (var_.decimales_g != 0) t = (t - std::floor(t)) + static_cast<double>(force_digit_count(to_int(t), var_.decimales_g, rng_));
      if (var_.decimales_d != 0) {
        double p = std::pow(10.0, var_.decimales_d);
        // Past the precision of a double the rounding changes nothing (and would overflow).
        if (std::isfinite(t * p)) t = std::round(t * p) / p;
      }
      return GeneratedValue::real(t);
    }
    case VariableType::Frac: {
      std::int64_t a = to_int(lo), b = to_int(hi);
      if (a > b) return GeneratedValue::fraction(a, 1);
      std::int64_t num = rng_.range(a, b);
      std::int64_t den = rng_.range(a, b);
      auto excluded = [&](std::int64_t d) {
        return std::find(var_.excluded_values.begin(), var_.excluded_values.end(), static_cast<double>(d)) !=
               var_.excluded_values.end();
      };
      if (den == 0) den = excluded(4) ? 5 : 4;
      for (int i = 0; i < 10 && excluded(den); ++i) {
        den = rng_.range(a, b);
        if (den == 0) den = 1;
      }
      return GeneratedValue::fraction(num, den);
    }
    case VariableType::Int:
    case VariableType::List:
    default: {
      std::int64_t a = to_int(lo), b = to_int(hi);
      if (a > b) return GeneratedValue::integer(a);
      std::int64_t v = rng_.range(a, b);
      if (var_.decimales_g != 0) v = force_digit_count(v, var_.decimales_g, rng_);
      return GeneratedValue::integer(v);
    }
  }
}

GeneratedValue ExoNumber::generate_with_context(const DrawContext& ctx) {
  const bool whole = var_.variable_type == VariableType::Int;
  auto [lo, hi] = declared_range();
  for (const auto& b : var_.bound_constraints) {
    auto it = ctx.find(b.variable);
    if (it == ctx.end()) continue;
    double v = it->second;
    // Strict bounds move to the next representable value (whole numbers: by one).
    if (b.op == "<") hi = std::min(hi, whole ? v - 1 : std::nextafter(v, -INFINITY));
    else if (b.op == "<=") hi = std::min(hi, v);
    else if (b.op == ">") lo = std::max(lo, whole ? v + 1 : std::nextafter(v, INFINITY));
    else if (b.op == ">=") lo = std::max(lo, v);
  }
  reason_.clear();
  bool bounds_met = true;
  if (hi < lo) {
    bounds_met = false;
    warn(log_target::kExoNumber, "ExoNumber '" + var_.name + "': bornes dynamiques inversees (" + shortest_decimal(lo) + " > " +
                         shortest_decimal(hi) + "), fallback sur bornes originales");
    if (var_.min <= var_.max)
      reason_ = "Les bornes de la variable '" + var_.name + "' s'excluent avec les valeurs des autres variables (" +
                shortest_decimal(lo) + " > " + shortest_decimal(hi) + ")";
    std::tie(lo, hi) = declared_range();
  }
  if (var_.variable_type == VariableType::Float && !(std::isfinite(lo) && std::isfinite(hi))) {
    reason_ = "La variable '" + var_.name + "' a des bornes non finies (" + shortest_decimal(lo) + ".." +
              shortest_decimal(hi) + ")";
    return value_;
  }
  for (std::uint32_t i = 0; i < kMaxAttempts; ++i) {
    GeneratedValue c = candidate(lo, hi);
    // With crossed bounds the draw already falls back on the declared range (and says so).
    if (!rejects(c, ctx, bounds_met)) {
      value_ = std::move(c);
      return value_;
    }
  }
  warn(log_target::kExoNumber, "ExoNumber '" + var_.name + "': valeur generee apres " + decimal(std::uint64_t{kMaxAttempts}) +
                       " tentatives (bounds: " + shortest_decimal(lo) + ".." + shortest_decimal(hi) + ")");
  reason_ = "La variable '" + var_.name + "' ne peut prendre aucune valeur permise par sa déclaration (bornes " +
            shortest_decimal(lo) + ".." + shortest_decimal(hi) + ", " + decimal(std::uint64_t{kMaxAttempts}) +
            " tirages refuses)";
  return value_;
}

}  // namespace vz::template_creator
