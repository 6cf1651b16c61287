// Recording the results of a sitting.
#include "app/commands/evaluation/evaluation.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation {

std::expected<EvaluationDto, std::string> save_evaluation_results(const std::string& generated_base,
                                                                  const std::optional<std::string>& level,
                                                                  const std::optional<std::string>& classe,
                                                                  const std::string& eval_id,
                                                                  std::uint32_t participants,
                                                                  std::vector<EvalQuestionResultDto> per_question) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto found = models::locate_evaluation(*base, eval_id, level, classe);
  if (!found) return std::unexpected(found.error());
  // Read, change and write back as one step against other writers of this file.
  auto guard = util::lock_path(found->path);
  auto ev = models::read_evaluation(found->path);
  if (!ev) return std::unexpected(ev.error());
  if (per_question.size() != ev->questionCount)
    return std::unexpected("Nombre de resultats (" + json::number_text(static_cast<std::uint64_t>(per_question.size())) +
                           ") ne correspond pas au nombre de questions (" + json::number_text(ev->questionCount) +
                           ")");
  ev->results = models::EvalResultsDto{participants, std::move(per_question)};
  ev->status = std::string(models::kStatusResultsEntered);
  if (auto w = models::write_evaluation(found->path, *ev); !w) return std::unexpected(w.error());
  return ev;
}

}  // namespace vz::evaluation
