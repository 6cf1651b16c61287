#include "core/latex/model_catalogue.hpp"

#include "core/json/writer.hpp"

namespace vz::latex {

std::string_view model_kind_from_file_name(std::string_view file_name) {
  std::string lower(file_name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::string_view kByName[] = {"questionnaire_enum", "revelation", "diaporama",
                                                 "questionnaire",      "flashcards", "partage"};
  for (std::string_view kind : kByName)
    if (lower.find(kind) != std::string::npos) return kind;
  return "classic";
}

std::string shipped_model_file_name(ModelKind kind, std::uint64_t n) {
  return "modele_" + std::string(model_kind_name(kind)) + "_" + json::number_text(n) + ".tex";
}

std::expected<std::string, std::string> shipped_model_text(ModelKind kind, std::uint64_t n, std::string_view base_model) {
  auto preamble = extract_preamble(base_model);
  if (!preamble) return std::unexpected(preamble.error());
  // The base model's own description ("trois questions") does not describe this model.
  std::string_view rest = *preamble;
  while (rest.starts_with("%")) {
    std::size_t nl = rest.find('\n');
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  std::string head = "% Modele " + std::string(model_kind_name(kind)) + " pour " + json::number_text(n) +
                     " questions, construit par le generateur de modeles a partir de modele_ZR.tex.\n";
  head += rest;
  return build_model_document(kind, head, n, kShippedSlideSeconds, std::nullopt);
}

}  // namespace vz::latex
