#pragma once
// Question-set documents: a LaTeX model filled with a set, or the built-in document.
//
//   std::string headers = vz::latex::join_header_lines(template_headers);
//   auto doc = vz::latex::build_question_set_document(set, model, images, headers, styles, timer);
//   auto doc = vz::latex::build_default_question_document(set, image_path, headers);
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/question_set.hpp"

namespace vz::latex {

struct ImageOptions {
  std::optional<std::string> icon_folder;        // imagePath
  std::optional<std::string> sticker_path;       // stickerPath
  std::optional<std::string> calculator_path;    // imageCalculatricePath
};

// A document never prints an empty question: both builders below fill it with printed_questions,
// the set up to its last printed question (one whose statement, answer or details is not blank; the
// theme alone prints nothing to answer). A period whose basket holds fewer templates than the
// questions asked a session stores empty questions in the last places: they are left out. A blank
// question before a printed one keeps its place, so question n of the set is question n on paper,
// in the errors and on the screen; the documents leave its box out (a model's own slot stays empty).
models::QuestionSet printed_questions(const models::QuestionSet& set);
// Whether a question prints something: its statement, answer or details is not blank.
bool is_printed(const models::SingleQuestion& q);
// Whether a field prints nothing: white space only, once any source tag is removed.
bool is_blank_field(std::string_view field);

// The built-in document holds one question block per printed question, at most twenty, titled with
// the question's number; a question whose details are blank has no details line. A set with no
// printed question gets the fixed three-block text (an empty form).
inline constexpr std::size_t kDefaultDocumentBlocks = 3;
// The fixed three-block built-in document (before filling).
std::string_view default_question_document();
// The built-in document (before filling) for a set of `question_count` printed questions.
std::string default_question_document_for(std::size_t question_count);

std::string build_question_set_document(const models::QuestionSet& set, std::string_view model,
                                        const ImageOptions& images, std::string_view header_lines,
                                        const std::optional<std::string>& section_styles,
                                        std::optional<std::uint32_t> slide_seconds);
// The title rule of the generated documents: the class as the planning labels it (the caller puts
// it in `set.classe`) and the session date "16_12_2026" shown as "16/12/2026" (another text is
// shown as it is, LaTeX's specials escaped).
std::string shown_session_date(std::string_view date);

std::string build_default_question_document(const models::QuestionSet& set, const std::optional<std::string>& icon_folder,
                                            std::string_view header_lines);

// "Impossible de charger le modele: <system text>" when the file cannot be read as text.
std::expected<std::string, std::string> load_latex_model(const std::filesystem::path& path);
// Trimmed, distinct, non-empty lines of the present texts, joined by line feeds.
std::string join_header_lines(const std::vector<std::optional<std::string>>& texts);
// The places of the section style file, in the order they are tried.
std::vector<std::filesystem::path> section_style_candidates(const std::filesystem::path& current_dir,
                                                            const std::filesystem::path& workspace_root,
                                                            const std::optional<std::filesystem::path>& app_resource_dir);
// The text of the first candidate that exists; none when it cannot be read or none exists.
std::optional<std::string> load_section_styles(const std::vector<std::filesystem::path>& candidates);
// "\renewcommand{<macro>}{<path with forward slashes, trimmed>}", or "" for an absent or blank path.
std::string latex_path(std::string_view macro, const std::optional<std::string>& path);
// "\fpeval{gcd(A, B)}" -> "\gcdcalc{A}{B}", stopping at the first malformed call.
std::string rewrite_gcd_calls(std::string_view text);
// The level label of a class name ("5eme" -> "$\mathbf{5^{\text{ème}}}$", others unchanged).
std::string level_label(std::string_view classe);

}  // namespace vz::latex
