// The simulation parameters record.
#include "core/models/simulation_params.hpp"

namespace vz::models {

json::Result read_value(const json::Node& in, SimulationParamsDto& out) {
  json::Record r(in, "struct SimulationParamsDto");
  r.defaulted("initial_stability", out.initial_stability, std::nullopt);
  r.defaulted("stability_multiplier", out.stability_multiplier, std::nullopt);
  r.defaulted("max_stability", out.max_stability, std::nullopt);
  r.defaulted("template_weights", out.template_weights, std::nullopt);
  r.defaulted("template_spacing_overrides", out.template_spacing_overrides, std::nullopt);
  r.defaulted("templates_per_session", out.templates_per_session, std::nullopt);
  r.defaulted("template_available_from", out.template_available_from, std::nullopt);
  return r.finish();
}

std::expected<SimulationParamsDto, std::string> read_simulation_params(const nlohmann::json& value) {
  return json::read_json_as<SimulationParamsDto>(value);
}

}  // namespace vz::models
