// Evaluation records: one field list per record drives reading (keyed and positional) and writing.
#include "core/models/evaluation.hpp"

#include <utility>

#include "core/json/fields.hpp"
#include "core/json/writer.hpp"

namespace vz::models {
namespace {

using json::Alias;
using json::Node;
using json::Presence;
using json::Result;
using nlohmann::ordered_json;

// The field lists; every key is the member's name. The alias is the key files of the first
// versions wrote.
constexpr auto question_fields = [](auto& r, auto&& f) {
  // The order of this list is also the order of positional values and of written keys, so moving
  // or inserting an entry changes how existing positional records are read.
  VZ_FIELDS(f, r, index, date, theme, enonce, reponse);
  constexpr auto later = Presence::Defaulted;  // may be left out at the end of the positional form
  f("details", r.details, later);
  f("source", r.source, later);
  f("fromProgression", r.fromProgression, later);
  f("alreadyAssigned", r.alreadyAssigned, later);
  f("sourcePdfPath", r.sourcePdfPath, later);
};
constexpr auto question_result_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, index, success, partial, failure); };
constexpr auto results_fields = [](auto& r, auto&& f) {
  f("participants", r.participants);
  f("perQuestion", r.perQuestion, Alias{"per_question"});
};
constexpr auto evaluation_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, id, classe, level);
  // Aliases serve reading only: a record read with "date_created" is written back with
  // "dateCreated".
  f("dateCreated", r.dateCreated, Alias{"date_created"});
  f("dateMin", r.dateMin, Alias{"date_min"});
  f("dateMax", r.dateMax, Alias{"date_max"});
  f("questionCount", r.questionCount, Alias{"question_count"});
  f("timePerQuestion", r.timePerQuestion, Alias{"time_per_question"});
  VZ_FIELDS(f, r, questions, results, status);
};
// This list serves writing only, as summaries have no read_value; that is why it carries no
// aliases.
constexpr auto summary_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, id, classe, level, dateCreated, questionCount, status);
};

}  // namespace

// The text passed here is the name that reading errors show after "expected", so changing it
// changes the messages.
Result read_value(const Node& in, EvalQuestionDto& out) {
  return json::read_fields(in, out, "struct EvalQuestionDto", question_fields);
}
Result read_value(const Node& in, EvalQuestionResultDto& out) {
  return json::read_fields(in, out, "struct EvalQuestionResultDto", question_result_fields);
}
Result read_value(const Node& in, EvalResultsDto& out) {
  return json::read_fields(in, out, "struct EvalResultsDto", results_fields);
}
Result read_value(const Node& in, EvaluationDto& out) {
  return json::read_fields(in, out, "struct EvaluationDto", evaluation_fields);
}

std::expected<EvaluationDto, std::string> read_evaluation_text(std::string_view text) {
  return json::read_text_as<EvaluationDto>(text);
}

std::expected<std::vector<EvalQuestionResultDto>, std::string> read_eval_question_results(
    const nlohmann::json& value) {
  return json::read_json_as<std::vector<EvalQuestionResultDto>>(value);
}

std::expected<EvalQuestionDto, std::string> read_eval_question(const nlohmann::json& value) {
  return json::read_json_as<EvalQuestionDto>(value);
}

ordered_json to_json(const EvalQuestionDto& q) { return json::write_fields(q, question_fields); }
ordered_json to_json(const EvalQuestionResultDto& r) { return json::write_fields(r, question_result_fields); }
ordered_json to_json(const EvalResultsDto& r) { return json::write_fields(r, results_fields); }
ordered_json to_json(const EvaluationDto& e) { return json::write_fields(e, evaluation_fields); }
ordered_json to_json(const EvaluationSummaryDto& s) { return json::write_fields(s, summary_fields); }

// Goes through to_json, so the file and the command answer cannot differ in keys or order.
std::string evaluation_file_text(const EvaluationDto& e) { return json::to_file_text(to_json(e)); }

EvaluationSummaryDto summary_of(const EvaluationDto& e) {
  // The values are matched by position to the members of EvaluationSummaryDto. Most are strings,
  // so two swapped ones would still compile.
  return {e.id, e.classe, e.level, e.dateCreated, e.questionCount, e.status};
}

// Stops at the first question with too many answers. An empty list passes, and no entry's index is
// looked at.
std::expected<void, std::string> check_sitting_counts(std::uint32_t participants,
                                                      const std::vector<EvalQuestionResultDto>& per_question) {
  auto n = [](std::uint64_t v) { return json::number_text(v); };
  for (std::size_t i = 0; i < per_question.size(); ++i) {
    const auto& r = per_question[i];
    // Widening the first term makes the whole sum 64-bit. In 32 bits, 4294967295 + 1 + 0 would
    // wrap to 0 and pass as no answers at all.
    const std::uint64_t answers = std::uint64_t{r.success} + r.partial + r.failure;
    // Fewer answers than participants is accepted: 12 + 3 + 2 = 17 for 20 participants passes, and
    // so does exactly 20.
    if (answers <= participants) continue;
    // The number shown is the place in the list plus one, not r.index: the second entry is
    // "Question 2" whatever index it carries.
    return std::unexpected("Question " + n(i + 1) + " : " + n(r.success) + " + " + n(r.partial) + " + " +
                           n(r.failure) + " = " + n(answers) + " réponses pour " + n(participants) +
                           " participants : les réussites, les réponses partielles et les échecs d'une question ne "
                           "peuvent dépasser le nombre de participants");
  }
  return {};
}

}  // namespace vz::models
