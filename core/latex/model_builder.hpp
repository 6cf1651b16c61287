#pragma once
// Generated models: a complete LaTeX document for N questions in one of the generated layouts, whose
// question, answer and details texts are still slot markers, built from a base model's preamble.
// Pure text operations.
//
//   auto kind = vz::latex::parse_model_kind("diaporama");          // or the French error text
//   auto preamble = vz::latex::extract_preamble(base_model_text);
//   auto model = vz::latex::build_model_document(*kind, *preamble, 12, 20, std::nullopt);
//   auto filled = vz::latex::fill_all_question_slots(*model, questions);
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/question_set.hpp"

namespace vz::latex {

// The generated layouts: a name for each row of layout_kinds() that is generated. Everything else
// the program knows about a layout (its id, limit, geometry, slide block, body, the page's texts) is
// its row, and the rows are the list: a value without a row is never offered.
enum class ModelKind : std::uint8_t { Revelation = 0, Diaporama, Partage, Questionnaire, QuestionnaireEnum, Flashcards };

// The question numbers a document prints, in increasing order.
using Slots = std::span<const std::uint64_t>;

// One document layout: the series' built-in "classic" one (no generated model) and every
// generated one, in the order the page shows them.
struct LayoutKind {
  std::string_view id;                 // the name in files, settings and commands
  std::optional<ModelKind> generated;  // none: the classic daily model, never generated
  std::uint64_t limit = 0;             // highest question count of a generated model
  bool timer = false;                  // the layout runs a slide timer
  // The series generator's card (empty label: not offered there).
  std::string_view series_label, series_description;
  // The workshop's card (empty label: not offered there).
  std::string_view workshop_label, workshop_description;
  std::uint32_t workshop_default_count = 0;
  std::optional<std::uint32_t> warn_above;  // counts above it show `warning`
  std::string_view warning;
  // The builder's pieces of a generated layout: `n` is the number of printed questions, `slots`
  // their numbers in increasing order (1 to n for a full model; a set may leave a number out).
  std::string (*geometry)(std::uint64_t n) = nullptr;
  std::string (*block)(std::uint64_t n, std::uint32_t slide_seconds, std::optional<std::uint32_t> slide_steps) = nullptr;
  std::string (*body)(Slots slots) = nullptr;
  std::string_view background = "white";
};

// Every layout, classic first.
std::span<const LayoutKind> layout_kinds();
// The generated layouts, in the order of their rows.
std::span<const ModelKind> generated_model_kinds();
// The row of a generated layout.
const LayoutKind& layout_kind(ModelKind kind);

// The row's id ("diaporama", ...).
std::string_view model_kind_name(ModelKind kind);
// The highest question count a generated model of the kind accepts: the row's limit.
std::uint64_t model_kind_limit(ModelKind kind);

// The name trimmed of white space, compared exactly with the ids of the generated rows; else
// "Type de modèle inconnu : « <name> ». Types valides : <the ids, in row order, joined by ", ">."
std::expected<ModelKind, std::string> parse_model_kind(std::string_view name);
// The text before the first "\begin{document}".
std::expected<std::string, std::string> extract_preamble(std::string_view base_model);
// The generated model. `slide_steps` absent: as many steps as seconds (timed slides only).
std::expected<std::string, std::string> build_model_document(ModelKind kind, std::string_view preamble,
                                                             std::uint64_t question_count,
                                                             std::uint32_t slide_seconds,
                                                             std::optional<std::uint32_t> slide_steps);
// The generated document for the questions numbered `slots` (increasing, each from 1 to the
// layout's limit): every box, answer and details page of a question carries its own number, and
// a number left out has none. build_model_document is this for 1 to N.
std::expected<std::string, std::string> build_model_document_for_slots(ModelKind kind, std::string_view preamble, Slots slots,
                                                                       std::uint32_t slide_seconds,
                                                                       std::optional<std::uint32_t> slide_steps);
// The line that opens every generated layout's own part, after the base model's preamble.
inline constexpr std::string_view kLayoutPartOpening = "\n% --- Geometrie specifique au type de modele (override) ---\n";
// Line ends made LF, runs of blank lines collapsed to one, blank lines at both ends dropped,
// lines re-indented by two spaces per open environment.
std::string clean_latex_text(std::string_view text);

// The model without the details box of question k: the call of "\boiteZRdet" or "\diapoZRdet"
// whose arguments hold the slot "%details<k>", with the page break before it (between two boxes
// of a questionnaire, the gap after it). A model without such a box is returned unchanged.
std::string without_details_box(std::string_view model, std::uint64_t k);

// The highest slot number of a model, every digit of a marker read ("%question100" is 100);
// "%question", "%reponse" and "%details" markers all count.
std::size_t highest_slot_number(std::string_view model);
// Fills every slot of the model: slots above 20 (generated layouts carry up to 100) with the
// question of that number or an empty text, then slots 1 to 20 as fill_question_slots does.
// A marker is only ever replaced whole, never as the beginning of a longer number.
std::string fill_all_question_slots(std::string_view model, const std::vector<models::SingleQuestion>& questions);

}  // namespace vz::latex
