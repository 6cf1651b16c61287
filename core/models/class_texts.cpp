/*
 * Builds the French sentence saying that a class was not found, with the id inserted as given and
 * the wording chosen by the caller's form.
 */
#include "core/models/class_texts.hpp"

namespace vz::models {

std::string missing_class_text(std::string_view class_id, MissingClass form) {
  const std::string id(class_id);
  switch (form) {
    case MissingClass::Short: return "Classe " + id + " introuvable";
    case MissingClass::InPlanning: return "Classe '" + id + "' introuvable dans la planification";
    case MissingClass::InSchedule: return "Classe " + id + " non trouvée dans le planning";
    case MissingClass::RuleTarget: return "Classe cible '" + id + "' introuvable";
    case MissingClass::RuleSource: return "Classe source '" + id + "' introuvable";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "Classe " + id + " introuvable";
}

}  // namespace vz::models
