// Reading and listing stored evaluations.
#include "app/commands/evaluation/evaluation.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation {

std::expected<EvaluationDto, std::string> get_evaluation(const std::string& generated_base,
                                                         const std::optional<std::string>& level,
                                                         const std::optional<std::string>& classe,
                                                         const std::string& eval_id) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto found = models::locate_evaluation(*base, eval_id, level, classe);
  if (!found) return std::unexpected(found.error());
  return models::read_evaluation(found->path);
}

std::expected<std::vector<EvaluationSummaryDto>, std::string> list_evaluations(
    const std::string& generated_base, const std::optional<std::string>& level,
    const std::optional<std::string>& classe) {
  return models::list_evaluations(generated_base, level, classe);
}

}  // namespace vz::evaluation
