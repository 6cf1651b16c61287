#pragma once
// Evaluation records (one class test) and their JSON forms.
//
//   auto ev = vz::models::read_evaluation_text(file_text);   // std::expected<EvaluationDto, std::string>
//   std::string file = vz::models::evaluation_file_text(*ev); // indented, keys in declared order
//   nlohmann::ordered_json answer = vz::models::to_json(*ev); // command form (same keys, same order)
//   auto results = vz::models::read_eval_question_results(args["perQuestion"]);
//
// Each record is described once, by its field list (`each_field` in evaluation.cpp): the keyed reader,
// the positional reader and the writer all walk that list.
//
// Reading (keyed form): keys outside the list are skipped; a field read twice, under its key or its
// alternative key (`date_created`, `date_min`, `date_max`, `question_count`, `time_per_question`,
// `per_question`), is refused as "duplicate field `<main key>`"; the first required field missing, in
// field order, is refused as "missing field `<main key>`". Positional form: the values in field order
// ("invalid length N, expected struct EvaluationDto with 11 elements"); an EvalQuestionDto may leave
// its five optional fields out at the end. Other kinds: "invalid type: ..., expected struct X".
// `results` absent or null means no results; it is then left out when written, never written as null.
//
// Writing: main keys only, declared order; absent optionals are omitted; `timePerQuestion` is the
// shortest text of the 32-bit value (1.66 is written 1.66).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"

namespace vz::models {

inline constexpr std::string_view kStatusDraft = "draft";
inline constexpr std::string_view kStatusResultsEntered = "results_entered";

struct EvalQuestionDto {
  std::uint64_t index = 0;
  std::string date;
  std::string theme;
  std::string enonce;
  std::string reponse;
  std::optional<std::string> details;
  std::optional<std::string> source;
  std::optional<bool> fromProgression;
  std::optional<bool> alreadyAssigned;
  std::optional<std::string> sourcePdfPath;
  friend bool operator==(const EvalQuestionDto&, const EvalQuestionDto&) = default;
};

struct EvalQuestionResultDto {
  std::uint64_t index = 0;
  std::uint32_t success = 0;
  std::uint32_t partial = 0;
  std::uint32_t failure = 0;
  friend bool operator==(const EvalQuestionResultDto&, const EvalQuestionResultDto&) = default;
};

struct EvalResultsDto {
  std::uint32_t participants = 0;
  std::vector<EvalQuestionResultDto> perQuestion;
  friend bool operator==(const EvalResultsDto&, const EvalResultsDto&) = default;
};

struct EvaluationDto {
  std::string id;
  std::string classe;
  std::string level;
  std::string dateCreated;
  std::string dateMin;
  std::string dateMax;
  std::uint64_t questionCount = 0;
  float timePerQuestion = 1.66f;
  std::vector<EvalQuestionDto> questions;
  std::optional<EvalResultsDto> results;
  std::string status;
  friend bool operator==(const EvaluationDto&, const EvaluationDto&) = default;
};

// One entry of a listing.
struct EvaluationSummaryDto {
  std::string id;
  std::string classe;
  std::string level;
  std::string dateCreated;
  std::uint64_t questionCount = 0;
  std::string status;
  friend bool operator==(const EvaluationSummaryDto&, const EvaluationSummaryDto&) = default;
};

// Record readers for core/json (lists and optionals of them follow).
json::Result read_value(const json::Node& in, EvalQuestionDto& out);
json::Result read_value(const json::Node& in, EvalQuestionResultDto& out);
json::Result read_value(const json::Node& in, EvalResultsDto& out);
json::Result read_value(const json::Node& in, EvaluationDto& out);

// Whole texts and argument values.
std::expected<EvaluationDto, std::string> read_evaluation_text(std::string_view text);
std::expected<std::vector<EvalQuestionResultDto>, std::string> read_eval_question_results(
    const nlohmann::json& value);
std::expected<EvalQuestionDto, std::string> read_eval_question(const nlohmann::json& value);

// Records in declared key order (command form).
nlohmann::ordered_json to_json(const EvalQuestionDto& q);
nlohmann::ordered_json to_json(const EvalQuestionResultDto& r);
nlohmann::ordered_json to_json(const EvalResultsDto& r);
nlohmann::ordered_json to_json(const EvaluationDto& e);
nlohmann::ordered_json to_json(const EvaluationSummaryDto& s);

// File form: indented by two spaces, no final line end.
std::string evaluation_file_text(const EvaluationDto& e);

EvaluationSummaryDto summary_of(const EvaluationDto& e);

// The counts of a sitting hold together: the answers of one question (success + partial + failure)
// never add up to more than the participants. The first question that breaks it gives the French
// reason ("Question 2 : 20 + 4 + 2 = 26 réponses pour 20 participants ...").
std::expected<void, std::string> check_sitting_counts(std::uint32_t participants,
                                                      const std::vector<EvalQuestionResultDto>& per_question);

}  // namespace vz::models
