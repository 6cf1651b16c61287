#pragma once
// The parameters of a progression batch as the engine reads them, and the forgetting model.
//
//   const vz::models::SimulationParamsDto& p = ...;          // every field optional
//   std::uint64_t k = vz::planning_engine::templates_per_session(p);          // absent or 0 -> 3
//   double w = vz::planning_engine::template_weight(p, "6eme/fractions.sty"); // bad or missing -> 1.0
//   auto from = vz::planning_engine::available_from_date(p, id);              // optional date
//   vz::planning_engine::ForgettingModel m(p);               // S0 3, multiplier 1.8, cap 90 by default
//   double s = m.stability_after(2);                         // 5.4 with the defaults
//   double r = m.retention(s, 4);                            // e^(-4 / s)
//
// Exact behaviour:
// - template_weight: the entry of `template_weights` when the map and the entry exist and the value
//   is finite and > 0; otherwise 1.0 (0, negative, infinite and NaN weights all count as 1.0).
// - available_from_date: the `template_available_from` text read by the program's date parser
//   ("DD_MM_YYYY"); a text that is not a calendar date means available at any date (none).
// - stability_after(n), n >= 1: fmin(pow(m, n - 1) * S0, Smax) (a NaN product gives Smax). The three
//   values come from the parameters unchanged when present (no range check), else 3, 1.8 and 90.
// - retention(S, t) for t >= 1 whole days since the last exposure: 0 when S <= 0, else e^(-t/S).
// - weight_seed_text: the weight with exactly four digits after the point, no exponent, rounded to
//   nearest (ties to even) on the exact binary value: 1 -> "1.0000", 1/3 -> "0.3333". No locale.
// None of these fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/simulation_params.hpp"
#include "core/util/civil_date.hpp"

namespace vz::planning_engine {

using Date = util::CalendarDate;
using models::SimulationParamsDto;

inline constexpr double kDefaultInitialStability = 3.0;
inline constexpr double kDefaultStabilityMultiplier = 1.8;
inline constexpr double kDefaultMaxStability = 90.0;
inline constexpr std::uint64_t kDefaultTemplatesPerSession = 3;

std::uint64_t templates_per_session(const SimulationParamsDto& params);
double template_weight(const SimulationParamsDto& params, std::string_view id);
std::optional<Date> available_from_date(const SimulationParamsDto& params, std::string_view id);
// The spacing override of an id (target gap in sessions), if any.
std::optional<std::uint32_t> spacing_override(const SimulationParamsDto& params, std::string_view id);

std::string weight_seed_text(double weight);

struct ForgettingModel {
  double initial_stability = kDefaultInitialStability;
  double stability_multiplier = kDefaultStabilityMultiplier;
  double max_stability = kDefaultMaxStability;

  ForgettingModel() = default;  // the fixed values 3, 1.8, 90
  explicit ForgettingModel(const SimulationParamsDto& params);

  double stability_after(std::uint64_t n) const;
  static double retention(double stability, long long days_since_last);
};

// stability_after of the model of `params`.
double stability_after(std::uint64_t n, const SimulationParamsDto& params);

}  // namespace vz::planning_engine
