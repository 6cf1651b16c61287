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
#include "core/models/question_set.hpp"

namespace vz::latex {

// The question counts a teacher uses; a series takes the smallest model that holds it.
inline constexpr std::uint64_t kShippedModelSizes[] = {3, 4, 5, 6, 8, 10, 12, 15, 20};
// Slide time of the timed slides, rewritten at compile time by the user's setting.
inline constexpr std::uint32_t kShippedSlideSeconds = 20;

// The order in which a model's file name is read for the layouts it names (ids of layout_kinds()):
// "questionnaire_enum" before "questionnaire", which it holds.
inline constexpr std::string_view kNamePrecedence[] = {"questionnaire_enum", "revelation", "diaporama",
                                                       "questionnaire", "flashcards", "partage"};
// The layout a model's file name gives: the first of kNamePrecedence that the lower-cased name holds,
// then any other generated row of layout_kinds() whose id it holds (an id held within another held id
// yields to it), else the classic row's; so "mon_diaporama.tex" and "revelation_4e.tex", a teacher's
// copies of modele_ZR.tex, are a diaporama and a revelation.
std::string_view model_kind_from_file_name(std::string_view file_name);

// "modele_" + layout name + "_" + n + ".tex".
std::string shipped_model_file_name(ModelKind kind, std::uint64_t question_count);
// The model: a comment line naming it, the base model's preamble without its leading comment
// lines, then the layout as build_model_document writes it (20-second slides).
std::expected<std::string, std::string> shipped_model_text(ModelKind kind, std::uint64_t question_count,
                                                           std::string_view base_model);

// The model a set is printed with, from the model the teacher chose (its text and file stem), for
// the set's printed questions (printed_questions: the set up to its last printed question):
// - a generated layout's model (model_layout), shipped or copied, whose slots are not exactly the
//   printed questions (a short basket on a model of 5, a blank question in the middle, a set of 7 on
//   a model of 8) becomes its layout's model for those questions, built from its own preamble and
//   slide time: no empty box, each box numbered as its question;
// - every model loses the details box of each question whose details are blank (without_details_box);
// - any other model (the classic one, a teacher's own) keeps its slots; those past the set stay empty.
// Every road that prints a set with a chosen model (a series' compile and its extra versions, the
// period batch) takes its model here.
std::string model_for_set(std::string_view model, std::string_view file_stem, const models::QuestionSet& set);

}  // namespace vz::latex
