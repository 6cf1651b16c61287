#pragma once
// A class as a person reads it in a message: by its label in the planning.
//
//   class_label(cfg, "6a")  -> "6e A"; "5z" (not in the planning, or without a label) -> "5z"
#include "core/models/planning.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::models {

// The class `id` as a person reads it in a message: its label in the planning, else the id itself
// (a class the planning does not know, or one without a label).
std::string class_label(const PlanningConfig& cfg, std::string_view id);

// A class as the teacher typed it in a field that names a class, to the identifier stored. With a
// planning that has classes (`cfg` not null): a class's identifier, else its label as shown ("6e A"),
// else either one read without case, spaces, "-", "_" or "." when that names one class alone; a
// level name ("6eme") stands for the whole level and is kept. Anything else is refused:
// "Classe inconnue : « 6z ». Choisissez une classe du planning : 6e A, 6e B, 5e C". Without a planning
// or without classes, the text as typed (trimmed); empty is refused.
//
//   class_id_as_typed(&cfg, "5e C") -> "5c";  class_id_as_typed(nullptr, "5e C") -> "5e C"
std::expected<std::string, std::string> class_id_as_typed(const PlanningConfig* cfg, std::string_view typed);
// The same with the planning of a base of generated documents (none when it is absent or does not read).
std::expected<std::string, std::string> class_id_as_typed(const std::filesystem::path& base, std::string_view typed);

}  // namespace vz::models
