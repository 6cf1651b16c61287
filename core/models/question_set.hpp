#pragma once
// Question records and question-set records, in their three shapes:
//
//  - the engine records `SingleQuestion` / `QuestionSet` (what the document builders fill a LaTeX model
//    from; at most 20 questions; read from JSON, never written);
//  - the stored form `QuestionSetJson` (questions keyed "question1", "question2", ... in byte order of
//    the keys): the content of a question-set file and the values of a monthly database file;
//  - the list form `QuestionSetDto` (questions in a list): what commands take through `questionSet`
//    and answer with.
//
//   auto dto = vz::models::read_question_set_argument(args["questionSet"]);   // object, list or array shapes
//   vz::models::QuestionSet engine = vz::models::question_set_from_list(dto->classe, dto->date,
//                                        vz::models::questions_from_dtos(dto->questions));  // first 20
//   auto stored = vz::models::read_question_set_json_text(file_text);         // stored form
//   std::string text = vz::models::write_question_set_json(vz::models::question_set_from_dto(*dto));
//
// Reading errors are the JSON record reader's texts (core/json/record.hpp), with their position when
// the value comes from text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"

namespace vz::models {

// The most questions a question set holds (and the number of question slots of a document).
inline constexpr std::size_t kMaxQuestions = 20;

// ---------------------------------------------------------------- engine records

struct SingleQuestion {
  std::string enonce;
  std::string reponse;
  std::string details;
  std::string theme;
  std::string prompt;  // empty when absent
  std::optional<std::string> enonce_katex;
  std::optional<std::string> reponse_katex;
  std::optional<std::string> details_katex;
  std::optional<bool> katex_compatible;

  bool operator==(const SingleQuestion&) const = default;
};

struct IconMode {
  enum class Kind { RandomApp, RandomLatex, Manual, Disabled };
  Kind kind = Kind::RandomApp;
  std::optional<std::string> directory;  // RandomApp, RandomLatex
  std::string path;                      // Manual

  bool operator==(const IconMode&) const = default;
};

struct IconConfig {
  IconMode mode;  // RandomApp without a directory when absent
  std::optional<std::string> selected_path;

  bool operator==(const IconConfig&) const = default;
};

struct QuestionSet {
  std::string classe;
  std::string date;
  std::vector<SingleQuestion> questions;  // at most kMaxQuestions
  std::optional<IconConfig> icon_config;  // none in every set the program builds

  bool operator==(const QuestionSet&) const = default;
};

// A new series: the texts unchanged, three empty questions, no icon choice.
QuestionSet question_set_new(std::string classe, std::string date);
// The list cut to its first 20 entries.
std::vector<SingleQuestion> keep_first_twenty(std::vector<SingleQuestion> questions);
// A set built from a producer's own list: first 20 questions, no icon choice.
QuestionSet question_set_from_list(std::string classe, std::string date, std::vector<SingleQuestion> questions);

// "question" + optional single "+" + ASCII digits (leading zeros allowed), value 1 .. 2^64-1; else none.
std::optional<std::uint64_t> parse_question_key(std::string_view name);

// Readers (object or array form). `read_questions_object` reads the keyed list of a `questions`
// member: document order, a later key of the same number replaces an earlier one, at most 20 entries.
json::Result read_value(const json::Node& in, SingleQuestion& out);
json::Result read_value(const json::Node& in, IconMode& out);
json::Result read_value(const json::Node& in, IconConfig& out);
json::Result read_value(const json::Node& in, QuestionSet& out);
std::expected<SingleQuestion, std::string> read_single_question(const json::Node& in);
std::expected<std::vector<SingleQuestion>, std::string> read_questions_object(const json::Node& in);

std::expected<QuestionSet, std::string> read_question_set_text(std::string_view text);

// ---------------------------------------------------------------- stored and list forms

struct SingleQuestionDto {
  std::string theme;
  std::string enonce;
  std::string reponse;
  std::string details;
  std::string prompt;
  std::optional<std::string> sty_source;

  bool operator==(const SingleQuestionDto&) const = default;
};

// Who made a stored series, under the key "origin" (absent in series stored before it existed; see
// series_origin for how those read).
inline constexpr std::string_view kOriginGenerator = "generator";  // saved from the generator
inline constexpr std::string_view kOriginBatch = "batch";          // drawn by a period generation

struct QuestionSetJson {
  std::string classe;
  std::string date;
  std::map<std::string, SingleQuestionDto> questions;  // byte order of the keys
  // Stored form only (the list form has neither): "origin" (kOriginGenerator, kOriginBatch) and
  // "drawn_from", the template identifier -> the SHA-256 (hex) of the template file's text when the
  // batch drew from it. Both left out when absent, so a series written without them keeps its text.
  std::optional<std::string> origin;
  std::optional<std::map<std::string, std::string>> drawn_from;

  bool operator==(const QuestionSetJson&) const = default;
};

struct QuestionSetDto {
  std::string classe;
  std::string date;
  std::vector<SingleQuestionDto> questions;  // position i is question number i + 1

  bool operator==(const QuestionSetDto&) const = default;
};

// The intermediate record of the `questionSet` argument: a `questions` list, or up to three
// separate questions.
struct RawQuestionSet {
  std::string classe;
  std::string date;
  std::optional<std::vector<SingleQuestionDto>> questions;
  std::optional<SingleQuestionDto> question1;
  std::optional<SingleQuestionDto> question2;
  std::optional<SingleQuestionDto> question3;
};

json::Result read_value(const json::Node& in, SingleQuestionDto& out);
json::Result read_value(const json::Node& in, QuestionSetJson& out);
json::Result read_value(const json::Node& in, RawQuestionSet& out);

std::expected<SingleQuestionDto, std::string> read_single_question_dto(const nlohmann::json& value);
std::expected<QuestionSetJson, std::string> read_question_set_json_text(std::string_view text);
std::expected<RawQuestionSet, std::string> read_raw_question_set(const nlohmann::json& value);
QuestionSetDto question_set_from_raw(RawQuestionSet raw);
// `read_raw_question_set` then `question_set_from_raw`.
std::expected<QuestionSetDto, std::string> read_question_set_argument(const nlohmann::json& value);

// Conversions. `question_set_to_dto` keeps the question keys (byte order; the last key of a number
// wins) and gives a list of at most 20 entries, empty questions where a number is missing.
QuestionSetDto question_set_to_dto(QuestionSetJson stored);
QuestionSetJson question_set_from_dto(const QuestionSetDto& dto);
QuestionSetDto new_question_set_record(QuestionSet set);
SingleQuestion question_from_dto(const SingleQuestionDto& dto);  // the five texts, no KaTeX forms
std::vector<SingleQuestion> questions_from_dtos(const std::vector<SingleQuestionDto>& dtos);

// Whether a stored series was made by hand (written or edited in the generator) or drawn by a period
// generation. "origin" says it; a series stored before that key existed is batch-made when every
// question that is not blank carries a "template:" prompt (what the batch writes) and at least one
// does, hand-made otherwise. A batch series edited in the generator before the key existed keeps
// its prompts and so reads as batch-made: nothing in it tells.
enum class SeriesOrigin { Batch, Hand };
SeriesOrigin series_origin(const QuestionSetJson& set);

// Blank: theme, enonce, reponse and details all empty once Unicode white space is trimmed.
bool is_blank_question(const SingleQuestionDto& q);
// Filled: theme, enonce or reponse not empty once trimmed.
bool is_filled_question(const SingleQuestionDto& q);
// Filled questions among the values of `questions`, saturated at 255.
std::uint8_t count_filled_questions(const QuestionSetJson& set);

// Writers. Record order for text and ordered values; JSON values (sorted keys) for WebSocket answers.
nlohmann::ordered_json to_ordered_json(const SingleQuestionDto& q);
nlohmann::ordered_json to_ordered_json(const QuestionSetDto& set);
nlohmann::ordered_json to_ordered_json(const QuestionSetJson& set);
nlohmann::json to_json_value(const SingleQuestionDto& q);
nlohmann::json to_json_value(const QuestionSetDto& set);
std::string write_compact(const SingleQuestionDto& q);
std::string write_compact(const QuestionSetDto& set);
// Indented by two spaces, no final line end.
std::string write_question_set_json(const QuestionSetJson& set);

}  // namespace vz::models
