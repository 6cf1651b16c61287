#pragma once
// Which question a line of a generated document comes from, and where the LaTeX errors of a log
// point in the question set.
//
//   auto tagged = vz::latex::tag_question_fields(set);          // fields wrapped in tags
//   std::string doc = build_question_set_document(tagged, ...); // or the built-in document
//   auto mapped = vz::latex::strip_question_tags(doc);          // mapped.text: the real document
//   write(mapped.text); compile ...;
//   auto errors = vz::latex::locate_latex_errors(log_text, mapped.map, set);
//
// The tags are Unicode noncharacters (U+FDD0 to U+FDD2), which no text of a teacher holds; any
// such character already in a question is dropped with the tags. The tags pass untouched through
// every fill of the document builders, so the stripped text is the document that the untagged
// set gives, and every character that came from a field of a question is known.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/question_set.hpp"

namespace vz::latex {

enum class QuestionField : std::uint8_t { Enonce, Reponse, Details, Theme };
// "enonce", "reponse", "details", "theme": the names of the fields in the question records.
std::string_view question_field_name(QuestionField f);

// A piece of one line of the document that came from a field of a question: columns [begin, end)
// in bytes of that line, question numbered from 1.
struct SourceSegment {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t question = 0;
  QuestionField field = QuestionField::Enonce;
};

struct DocumentSourceMap {
  std::vector<std::string> lines;                   // the document's lines (without line ends)
  std::vector<std::vector<SourceSegment>> segments;  // per line, in column order
};

struct MappedDocument {
  std::string text;
  DocumentSourceMap map;
};

// The set with the statement, answer, details and theme of each question wrapped in tags.
models::QuestionSet tag_question_fields(const models::QuestionSet& set);
// The text of a field without its tag (the field itself when it carries none).
std::string_view untagged_text(std::string_view field);
// The document without its tags, and where each tagged piece landed.
MappedDocument strip_question_tags(std::string_view tagged);

// One LaTeX error of a log ("!" line), with the place it points at.
struct LatexErrorLocation {
  std::string message;                  // the "!" line without its "!" and surrounding white space
  std::optional<std::uint32_t> line;    // from the "l." line
  std::optional<std::string> context;   // the "l." line
  std::optional<std::size_t> question;  // 1-based, when the error lies in a question's text
  std::optional<QuestionField> field;
  // The control sequence TeX did not know ("\\fracc"): for "Undefined control sequence", the log's
  // line after the "!" line ends with it.
  std::optional<std::string> macro;
  bool operator==(const LatexErrorLocation&) const = default;
};

inline constexpr std::size_t kMaxLatexErrors = 20;

// The errors of a log (each "!" line, with the first "l." line among the four that follow), at
// most kMaxLatexErrors, each pointed at a question where the log lets us:
//  1. the "l." line names a line of the document that holds the text TeX shows after the number,
//     and the character where TeX stopped came from a question;
//  2. otherwise an "<argument>" line of the error's context (a box whose body is a question
//     stops TeX only at the box's closing brace) ends with text that one of the questions holds,
//     white space ignored; the first such question and field in the set's order.
//  3. otherwise the runaway argument TeX shows before the error (a brace left open in a question:
//     "File ended while scanning use of ...") begins with text that one of the questions holds.
std::vector<LatexErrorLocation> locate_latex_errors(std::string_view log, const DocumentSourceMap& map,
                                                    const models::QuestionSet& set);

// {"message", "line", "context", "question", "field", "macro"}, absent values as null.
nlohmann::ordered_json to_ordered_json(const LatexErrorLocation& e);
// The same keys in ascending byte order (WebSocket replies).
nlohmann::json to_json_value(const LatexErrorLocation& e);

// The French name of a TeX error's kind ("accolade non fermée" for "File ended while scanning use of
// \\genfrac", "Paragraph ended before ... was complete" or a runaway argument); none for the others.
std::optional<std::string_view> latex_error_gloss(std::string_view message);

// The "errors" lines of LaTeX errors: for an error placed in a question whose kind has a French name,
// first "Question 2 : accolade non fermée"; then each "!" line, followed where known by the macro and
// the question ("! Undefined control sequence. (commande \\fracc, question 2, énoncé)"), then its "l." line.
std::vector<std::string> latex_error_lines(const std::vector<LatexErrorLocation>& errors);
// The same for the errors of a log, without a source map.
std::vector<std::string> latex_error_lines(std::string_view log);

}  // namespace vz::latex
