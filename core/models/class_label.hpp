#pragma once
// A class as a person reads it in a message: by its label in the planning.
//
//   class_label(cfg, "6a")  -> "6e A"; "5z" (not in the planning, or without a label) -> "5z"
#include "core/models/planning.hpp"

#include <string>
#include <string_view>

namespace vz::models {

// The class `id` as a person reads it in a message: its label in the planning, else the id itself
// (a class the planning does not know, or one without a label).
std::string class_label(const PlanningConfig& cfg, std::string_view id);

}  // namespace vz::models
