// One evaluation's analysis, and the alerts of a class.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation_analysis {

std::expected<evaluation::EvaluationAnalysis, std::string> analyze_evaluation(const std::string& generated_base,
                                                                             const OptText& level,
                                                                             const OptText& classe,
                                                                             const std::string& eval_id) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto found = models::locate_evaluation(*base, eval_id, level, classe);
  if (!found) return std::unexpected(found.error());
  auto ev = models::read_evaluation(found->path);
  if (!ev) return std::unexpected(ev.error());
  return evaluation::analyze_results(*ev);
}

std::expected<nlohmann::json, std::string> detect_alerts(const std::string& generated_base,
                                                         const std::string& classe) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  if (auto ok = check_class_folder(classe); !ok) return std::unexpected(ok.error());
  return evaluation::alerts_json(evaluation::theme_alerts(evaluation::class_evaluations(*base, classe)));
}

}  // namespace vz::evaluation_analysis
