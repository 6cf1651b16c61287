#pragma once
// The document models shipped with the program (resources/templates): one per layout and size,
// built by the model builder from the preamble of the base model "modele_ZR.tex". Scaffolding
// copies them into every new workspace, where the model listing finds them by name: the file name
// carries the layout ("modele_diaporama_5.tex" is a diaporama) and the slots give the capacity.
//
//   auto text = vz::latex::shipped_model_text(ModelKind::Diaporama, 5, base_model_text);
//   write(templates / vz::latex::shipped_model_file_name(ModelKind::Diaporama, 5), *text);
//
// The files are kept in the source tree and written by the build (app/generate); the test
// "ShippedModels" checks that each equals the builder's output.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/latex/model_builder.hpp"

namespace vz::latex {

// The question counts a teacher uses; a series takes the smallest model that holds it.
inline constexpr std::uint64_t kShippedModelSizes[] = {3, 4, 5, 6, 8, 10, 12, 15, 20};
// Slide time of the timed slides, rewritten at compile time by the user's setting.
inline constexpr std::uint32_t kShippedSlideSeconds = 20;

// The layout a model's file name gives: the first of "questionnaire_enum", "revelation", "diaporama",
// "questionnaire", "flashcards", "partage" that the lower-cased name holds, else "classic" (so
// "mon_diaporama.tex" and "revelation_4e.tex", a teacher's copies of modele_ZR.tex, are a diaporama
// and a revelation; "questionnaire_enum" is looked for before "questionnaire").
std::string_view model_kind_from_file_name(std::string_view file_name);

// "modele_" + layout name + "_" + n + ".tex".
std::string shipped_model_file_name(ModelKind kind, std::uint64_t question_count);
// The model: a comment line naming it, the base model's preamble without its leading comment
// lines, then the layout as build_model_document writes it (20-second slides).
std::expected<std::string, std::string> shipped_model_text(ModelKind kind, std::uint64_t question_count,
                                                           std::string_view base_model);

}  // namespace vz::latex
