// Reading and listing stored evaluations.
#include "app/commands/evaluation/evaluation.hpp"

namespace vz::evaluation {

// Serves stored evaluations for reading. A single one is opened, its questions are annotated in
// memory from the folder it was found in, or from its stored level when that folder is empty, and
// it is then returned; a failed opening is passed on. Listing goes straight to the models layer.
std::expected<EvaluationDto, std::string> get_evaluation(const std::string& generated_base,
                                                         const std::optional<std::string>& level,
                                                         const std::optional<std::string>& classe,
                                                         const std::string& eval_id) {
  auto opened = open_evaluation(generated_base, level, classe, eval_id);
  if (!opened) return std::unexpected(opened.error());
  // The annotations are shown, never written back.
  const std::string& folder = opened->found.folder.empty() ? opened->evaluation.level : opened->found.folder;
  annotate_eval_questions(opened->base, folder, opened->evaluation.classe, opened->evaluation.questions);
  // The evaluation is a member of opened, so without the move it would be copied.
  return std::move(opened->evaluation);
}

std::expected<std::vector<EvaluationSummaryDto>, std::string> list_evaluations(
    const std::string& generated_base, const std::optional<std::string>& level,
    const std::optional<std::string>& classe) {
  return models::list_evaluations(generated_base, level, classe);
}

}  // namespace vz::evaluation
