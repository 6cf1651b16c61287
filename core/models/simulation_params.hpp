#pragma once
// The tuning values of the progression batch commands (`params`, snake_case keys on both ways in).
//
//   auto p = a.opt("params", vz::models::read_simulation_params);   // command: a fault is an argument error
//   auto p = c.opt("params", vz::models::read_simulation_params);   // WebSocket: a fault gives no params
// Every field may be none; the planning engine supplies its own value then.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace vz::models {

struct SimulationParamsDto {
  std::optional<double> initial_stability;
  std::optional<double> stability_multiplier;
  std::optional<double> max_stability;
  std::optional<std::map<std::string, double>> template_weights;
  std::optional<std::map<std::string, std::uint32_t>> template_spacing_overrides;
  std::optional<std::uint64_t> templates_per_session;
  std::optional<std::map<std::string, std::string>> template_available_from;
  bool operator==(const SimulationParamsDto&) const = default;
};

// Keyed form, or a positional array of at most seven elements (missing trailing ones are none).
json::Result read_value(const json::Node& in, SimulationParamsDto& out);
std::expected<SimulationParamsDto, std::string> read_simulation_params(const nlohmann::json& value);
// `base` with every field that `over` sets replaced by `over`'s: the parameters stored with a period,
// then those a screen sends for one call.
SimulationParamsDto overlay_params(SimulationParamsDto base, const SimulationParamsDto& over);
// The keyed form, only the fields that are set, in declared order.
nlohmann::ordered_json to_ordered_json(const SimulationParamsDto& p);

}  // namespace vz::models
