// Copying an evaluation to another class.
#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "core/json/fields.hpp"
#include "core/util/levels.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation {

nlohmann::ordered_json to_json(const DuplicateEvaluationResult& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, id, classe, level, questionCount); });
}

std::expected<DuplicateEvaluationResult, std::string> duplicate_evaluation(
    const std::string& generated_base, const std::string& eval_id, const std::optional<std::string>& source_classe,
    const std::optional<std::string>& source_level, const std::string& typed_target) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto found = models::locate_evaluation(*base, eval_id, source_level, source_classe);
  if (!found) return std::unexpected(found.error());
  auto source = models::read_evaluation(found->path);
  if (!source) return std::unexpected(source.error());

  // The class as typed ("5e C") is stored by its id in the planning ("5c"); a name that is no class
  // of the planning is refused.
  auto target = shared::typed_class_id(*base, typed_target);
  if (!target) return std::unexpected(target.error());
  const std::string& target_classe = *target;
  if (auto ok = models::check_evaluation_folder(util::normalize_level(target_classe)); !ok)
    return std::unexpected(ok.error());
  // The copy goes where the target class's new tests go: its level folder.
  const auto folders = models::class_evaluation_folders(*base, target_classe);
  const std::string folder = folders.empty() ? util::normalize_level(target_classe) : folders.front();
  EvaluationDto copy = *source;
  copy.dateCreated = models::local_date_text();
  copy.id = models::make_evaluation_id(copy.dateCreated, target_classe, "EVAL_");
  copy.classe = target_classe;
  copy.level = folder;
  copy.results.reset();
  copy.status = std::string(models::kStatusDraft);
  auto written = models::store_new_evaluation(*base, folder, copy);
  if (!written) return std::unexpected(written.error());
  return DuplicateEvaluationResult{copy.id, copy.classe, copy.level, source->questionCount};
}

}  // namespace vz::evaluation
