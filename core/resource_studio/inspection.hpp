#pragma once
// The audit of a LaTeX model: capacity, markers, kind from the file name, timer line, problems and
// advice for the teacher (French texts).
//
//   ModelInspection r = inspect_model_text("diaporama_5e.tex", text);
//   if (!r.usable) show(r.problems);
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::resource_studio {

struct ModelInspection {
  std::size_t capacity = 0;  // model_capacity of the text
  bool has_reponse = false;
  bool has_details = false;
  bool has_metadata = false;
  std::string detected_kind;  // the layout the model declares (latex::model_layout)
  bool has_timer = false;
  bool usable = false;        // capacity above 0
  std::vector<std::string> problems;
  std::vector<std::string> guidelines;
  bool operator==(const ModelInspection&) const = default;
};
// capacity, hasReponse, hasDetails, hasMetadata, detectedKind, hasTimer, usable, problems, guidelines.
void to_json(nlohmann::ordered_json& j, const ModelInspection& r);

// Problems, each when its condition holds: no slot, no "%reponse", no "%metadata". Three guidelines
// always, a fourth on the timer line when the model has one. Never fails.
ModelInspection inspect_model_text(std::string_view file_name, std::string_view text);

struct ModelImportResult {
  bool cancelled = false;
  bool imported = false;
  std::optional<std::string> dest_path;
  std::optional<std::string> name;
  std::optional<ModelInspection> report;
  // The files the model names beside it, brought beside the copy (relative names), and those not
  // brought, each with its reason in French ("images/logo.png : introuvable à côté du modèle").
  std::vector<std::string> brought_files;
  std::vector<std::string> files_left;
};
// cancelled, imported, destPath, name, report; absent values written as null; then broughtFiles and
// filesLeft, each only when not empty.
void to_json(nlohmann::ordered_json& j, const ModelImportResult& r);

}  // namespace vz::resource_studio
