#pragma once
// What a command answers when the planning has no class of the id it was given: every command says
// it through these, in the form its screen shows.
//
//   return std::unexpected(vz::models::missing_class_text("5A", vz::models::MissingClass::InPlanning));
#include <string>
#include <string_view>

namespace vz::models {

enum class MissingClass {
  Short,       // "Classe 5A introuvable" (period lookups, batches, retention, count_period_sessions)
  InPlanning,  // "Classe '5A' introuvable dans la planification" (the planning's own editing and status)
  InSchedule,  // "Classe 5A non trouvée dans le planning" (the session views)
  RuleTarget,  // "Classe cible '5A' introuvable" (a reuse rule's class)
  RuleSource,  // "Classe source '5A' introuvable"
};

std::string missing_class_text(std::string_view class_id, MissingClass form);

}  // namespace vz::models
