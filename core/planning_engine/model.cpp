// Parameter accessors and forgetting model of the planning engine.
#include "core/planning_engine/model.hpp"
#include "core/util/dd_mm_yyyy.hpp"

#include <charconv>
#include <cmath>

namespace vz::planning_engine {

// Reads the optional simulation parameters with a fallback for each, and computes the forgetting
// curve. The per-id lookups answer a missing map or entry with a default or an empty optional, not
// an error. ForgettingModel copies its three values once; stability_after then turns a number of
// exposures into a stability, which retention combines with the days elapsed to give a value that
// decays exponentially.
std::uint64_t templates_per_session(const SimulationParamsDto& params) {
  if (params.templates_per_session && *params.templates_per_session != 0) return *params.templates_per_session;
  return kDefaultTemplatesPerSession;
}

double template_weight(const SimulationParamsDto& params, std::string_view id) {
  if (!params.template_weights) return 1.0;
  auto it = params.template_weights->find(std::string(id));
  if (it == params.template_weights->end()) return 1.0;
  const double w = it->second;
  if (std::isfinite(w) && w > 0.0) return w;
  return 1.0;
}

std::optional<Date> available_from_date(const SimulationParamsDto& params, std::string_view id) {
  if (!params.template_available_from) return std::nullopt;
  auto it = params.template_available_from->find(std::string(id));
  if (it == params.template_available_from->end()) return std::nullopt;
  auto d = util::parse_dd_mm_yyyy(it->second);
  if (!d) return std::nullopt;
  return *d;
}

std::optional<std::uint32_t> spacing_override(const SimulationParamsDto& params, std::string_view id) {
  if (!params.template_spacing_overrides) return std::nullopt;
  auto it = params.template_spacing_overrides->find(std::string(id));
  if (it == params.template_spacing_overrides->end()) return std::nullopt;
  return it->second;
}

std::string weight_seed_text(double weight) {
  // Large enough for the fixed form of the largest double (309 digits) with four decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, weight, std::chars_format::fixed, 4);
  if (r.ec != std::errc()) return "1.0000";  // unreachable for finite values
  // to_chars writes no terminating zero, so the end of the text has to come from r.ptr.
  return std::string(buf, r.ptr);
}

ForgettingModel::ForgettingModel(const SimulationParamsDto& params)
    : initial_stability(params.initial_stability.value_or(kDefaultInitialStability)),
      stability_multiplier(params.stability_multiplier.value_or(kDefaultStabilityMultiplier)),
      max_stability(params.max_stability.value_or(kDefaultMaxStability)) {}

double ForgettingModel::stability_after(std::uint64_t n) const {
  // n is unsigned, so n - 1 at 0 would wrap to a huge exponent; 0 therefore gives the same
  // stability as 1.
  const double exponent = static_cast<double>(n == 0 ? 0 : n - 1);
  const double product = std::pow(stability_multiplier, exponent) * initial_stability;
  // With the defaults, n = 6 gives 1.8^5 * 3, about 56.7, and n = 7 gives about 102, cut to 90. A
  // power that overflows to infinity ends at the cap too.
  return std::fmin(product, max_stability);
}

double ForgettingModel::retention(double stability, long long days_since_last) {
  if (stability <= 0.0) return 0.0;  // (a NaN stability falls through to the formula and gives NaN)
  // A negative gap counts as 0 days, which keeps the result from exceeding 1. Stability 5.4 after
  // 4 days gives e^(-0.74), about 0.48.
  const double t = static_cast<double>(days_since_last < 0 ? 0 : days_since_last);
  return std::exp(-t / stability);
}

double stability_after(std::uint64_t n, const SimulationParamsDto& params) {
  return ForgettingModel(params).stability_after(n);
}

}  // namespace vz::planning_engine
