// The simulation parameters record.
#include "core/models/simulation_params.hpp"

#include "core/json/fields.hpp"

namespace vz::models {

namespace {

// Every parameter may be left out (the positional form may stop early); an absent one is not written.
constexpr auto params_fields = [](auto& r, auto&& f) {
  // One list serves both directions, read_value and to_ordered_json, so a field added here is read
  // and written alike. The order of the calls is the positional order and the written order:
  // moving a line changes the meaning of stored arrays.
  constexpr auto may_lack = json::Presence::Defaulted;
  f("initial_stability", r.initial_stability, may_lack);
  f("stability_multiplier", r.stability_multiplier, may_lack);
  f("max_stability", r.max_stability, may_lack);
  f("template_weights", r.template_weights, may_lack);
  f("template_spacing_overrides", r.template_spacing_overrides, may_lack);
  f("templates_per_session", r.templates_per_session, may_lack);
  f("template_available_from", r.template_available_from, may_lack);
};

}  // namespace

json::Result read_value(const json::Node& in, SimulationParamsDto& out) {
  return json::read_fields(in, out, "struct SimulationParamsDto", params_fields);
}

std::expected<SimulationParamsDto, std::string> read_simulation_params(const nlohmann::json& value) {
  return json::read_json_as<SimulationParamsDto>(value);
}

// `base` comes by value and is itself the result. Maps are replaced whole, not merged by key:
// template_weights {a: 1, b: 2} overlaid with {a: 3} gives {a: 3}.
SimulationParamsDto overlay_params(SimulationParamsDto base, const SimulationParamsDto& over) {
  auto take = [](auto& into, const auto& from) {
    // Tests whether the optional holds a value, not the value: a 0.0 or an empty map in `over`
    // still replaces the base's.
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

nlohmann::ordered_json to_ordered_json(const SimulationParamsDto& p) { return json::write_fields(p, params_fields); }

}  // namespace vz::models
