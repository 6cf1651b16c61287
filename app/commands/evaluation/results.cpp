// Recording the results of a sitting.
#include "app/commands/evaluation/evaluation.hpp"
#include "core/json/writer.hpp"

namespace vz::evaluation {

// Stores the head count and the per-question results of one sitting through update_evaluation,
// whose callback edits the evaluation it is handed. Both checks run before the first assignment,
// so a refused input leaves that record untouched and its error text goes back through
// update_evaluation.
std::expected<EvaluationDto, std::string> save_evaluation_results(const std::string& generated_base,
                                                                  const std::optional<std::string>& level,
                                                                  const std::optional<std::string>& classe,
                                                                  const std::string& eval_id,
                                                                  std::uint32_t participants,
                                                                  std::vector<EvalQuestionResultDto> per_question) {
  return update_evaluation(
      generated_base, level, classe, eval_id, [&](EvaluationDto& ev) -> std::expected<void, std::string> {
        // One result is required for each question: 9 results for an evaluation of 10 questions
        // are refused, with both numbers in the text.
        if (per_question.size() != ev.questionCount)
          return std::unexpected("Nombre de résultats (" +
                                 json::number_text(static_cast<std::uint64_t>(per_question.size())) +
                                 ") ne correspond pas au nombre de questions (" + json::number_text(ev.questionCount) +
                                 ")");
        if (auto ok = models::check_sitting_counts(participants, per_question); !ok) return ok;
        // The vector is moved away here, so whatever reads per_question has to stay above this
        // line.
        ev.results = models::EvalResultsDto{participants, std::move(per_question)};
        ev.status = std::string(models::kStatusResultsEntered);
        return {};
      });
}

}  // namespace vz::evaluation
