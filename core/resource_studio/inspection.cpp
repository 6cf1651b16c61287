/*
 * Searches the raw text of a LaTeX model for its markers and turns the findings into a report, and
 * gives that report and the import result their JSON forms. The capacity and the flags are set
 * first; problems and guidelines are then derived from them, so the texts shown agree with the
 * flags. In each JSON writer a single field list fixes both the keys and their order.
 */
#include "core/resource_studio/inspection.hpp"

#include "core/json/fields.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/model_layout.hpp"
#include "core/latex/substitution.hpp"
#include "core/resource_studio/resource_set.hpp"

namespace vz::resource_studio {

using nlohmann::ordered_json;

void to_json(ordered_json& j, const ModelInspection& r) {
  j = json::write_fields(
      r,
      [](auto& m, auto&& f) {
        VZ_FIELDS(f, m, capacity, has_reponse, has_details, has_metadata, detected_kind, has_timer, usable, problems,
                  guidelines);
      },
      json::Naming::Camel);
}

void to_json(ordered_json& j, const ModelImportResult& r) {
  j = json::write_fields(
      r,
      [](auto& m, auto&& f) {
        // A cancelled import with nothing else set comes out as
        // {"cancelled":true,"imported":false,"destPath":null,"name":null,"report":null}.
        VZ_FIELDS(f, m, cancelled, imported);
        constexpr auto null = json::Write::NullWhenNone;
        f("dest_path", m.dest_path, null);
        f("name", m.name, null);
        f("report", m.report, null);
        f("brought_files", m.brought_files, json::Write::UnlessDefault);
        f("files_left", m.files_left, json::Write::UnlessDefault);
      },
      json::Naming::Camel);
}

ModelInspection inspect_model_text(std::string_view file_name, std::string_view text) {
  ModelInspection r;
  r.capacity = model_capacity(text);
  // A plain substring search: "%reponse1" and a bare "%reponse" both set the flag, which says
  // nothing about which slots have an answer.
  r.has_reponse = text.find("%reponse") != std::string_view::npos;
  r.has_details = text.find("%details") != std::string_view::npos;
  r.has_metadata = text.find("%metadata") != std::string_view::npos;
  // The layout is given the name without directory or extension, so "diaporama_5e.tex" is passed
  // as "diaporama_5e".
  auto layout = latex::model_layout(std::filesystem::path(file_name).stem().string(), text);
  r.detected_kind = std::move(layout.kind);
  r.has_timer = layout.timer;
  // Question slots alone decide this: a model without %reponse or %metadata gets a problem text
  // but stays usable.
  r.usable = r.capacity > 0;
  if (r.capacity == 0)
    r.problems.emplace_back(
        "Aucun emplacement de question (%question1, %question2, \u2026) n'a été trouvé : l'application ne saura pas "
        "où insérer les questions.");
  if (!r.has_reponse)
    r.problems.emplace_back("Aucun emplacement %reponse1 détecté : les réponses ne seront pas insérées.");
  if (!r.has_metadata)
    r.problems.emplace_back("Pas de %metadata : la classe et la date ne s'afficheront pas dans l'en-tête.");
  // This assignment replaces the whole list, so the timer advice has to be appended after it.
  r.guidelines = {
      "Numérotez chaque emplacement : %question1, %reponse1, %details1, puis %question2, \u2026 jusqu'au nombre de "
      "questions voulu.",
      "Ajoutez %metadata à l'endroit de l'en-tête pour afficher la classe et la date.",
      "Le nombre d'emplacements %questionN détermine la capacité maximale du modèle."};
  if (r.has_timer)
    r.guidelines.emplace_back(
        "Pour un diaporama minute, incluez une ligne \\def\\ZRtimerSeconds{20} ; la durée sera réglable dans "
        "l'application.");
  return r;
}

}  // namespace vz::resource_studio
