// Deleting a stored evaluation.
#include <filesystem>
#include <system_error>

#include "app/commands/evaluation/evaluation.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation {

std::expected<void, std::string> delete_evaluation(const std::string& generated_base,
                                                   const std::optional<std::string>& level,
                                                   const std::optional<std::string>& classe,
                                                   const std::string& eval_id) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto found = models::locate_evaluation(*base, eval_id, level, classe);
  if (!found) return std::unexpected(found.error());
  // update_evaluation locks this same path, so the removal cannot fall between its read and its
  // write, where the write would bring the deleted evaluation back.
  auto guard = util::lock_path(found->path);
  std::error_code ec;
  // remove answers false with ec clear when the file is already gone, for example when another
  // deletion finished after locate_evaluation found it. That case counts as a failure too, with
  // its system text supplied by hand because ec has none.
  if (!std::filesystem::remove(found->path, ec) || ec)
    return std::unexpected("Impossible de supprimer l'évaluation: " +
                           (ec ? ec.message() : std::string("No such file or directory")));
  return {};
}

}  // namespace vz::evaluation
