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

SimulationParamsDto overlay_params(SimulationParamsDto base, const SimulationParamsDto& over) {
  auto take = [](auto& into, const auto& from) {
    if (from) into = from;
  };
  take(base.initial_stability, over.initial_stability);
  take(base.stability_multiplier, over.stability_multiplier);
  take(base.max_stability, over.max_stability);
  take(base.template_weights, over.template_weights);
  take(base.template_spacing_overrides, over.template_spacing_overrides);
  take(base.templates_per_session, over.templates_per_session);
  take(base.template_available_from, over.template_available_from);
  return base;
}

nlohmann::ordered_json to_ordered_json(const SimulationParamsDto& p) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  if (p.initial_stability) o["initial_stability"] = *p.initial_stability;
  if (p.stability_multiplier) o["stability_multiplier"] = *p.stability_multiplier;
  if (p.max_stability) o["max_stability"] = *p.max_stability;
  if (p.template_weights) o["template_weights"] = *p.template_weights;
  if (p.template_spacing_overrides) o["template_spacing_overrides"] = *p.template_spacing_overrides;
  if (p.templates_per_session) o["templates_per_session"] = *p.templates_per_session;
  if (p.template_available_from) o["template_available_from"] = *p.template_available_from;
  return o;
}

}  // namespace vz::models
