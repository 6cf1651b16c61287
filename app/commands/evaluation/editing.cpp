// The common start of the commands that take an evaluation identifier, and the locked
// read-change-write of the commands that edit one.
#include "app/commands/evaluation/evaluation.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation {

namespace {

// Answers the checked base and the located file together, since open_evaluation hands both on. It
// neither locks nor reads the evaluation, so the file can still change before the caller reads it.
std::expected<std::pair<std::filesystem::path, models::LocatedEvaluation>, std::string> locate_checked(
    const std::string& generated_base, const std::optional<std::string>& level,
    const std::optional<std::string>& classe, const std::string& eval_id) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto found = models::locate_evaluation(*base, eval_id, level, classe);
  if (!found) return std::unexpected(found.error());
  return std::pair{std::move(*base), std::move(*found)};
}

}  // namespace

// Reads without taking the lock, so the result is a snapshot that may already be out of date.
// Writing it back could undo another writer's edit; changes go through update_evaluation.
std::expected<OpenedEvaluation, std::string> open_evaluation(const std::string& generated_base,
                                                             const std::optional<std::string>& level,
                                                             const std::optional<std::string>& classe,
                                                             const std::string& eval_id) {
  auto f = locate_checked(generated_base, level, classe, eval_id);
  if (!f) return std::unexpected(f.error());
  auto ev = models::read_evaluation(f->second.path);
  if (!ev) return std::unexpected(ev.error());
  return OpenedEvaluation{std::move(f->first), std::move(f->second), std::move(*ev)};
}

std::expected<EvaluationDto, std::string> update_evaluation(
    const std::string& generated_base, const std::optional<std::string>& level,
    const std::optional<std::string>& classe, const std::string& eval_id,
    const std::function<std::expected<void, std::string>(EvaluationDto&)>& change) {
  auto f = locate_checked(generated_base, level, classe, eval_id);
  if (!f) return std::unexpected(f.error());
  const auto& path = f->second.path;
  // Read, change and write back as one step against other writers of this file.
  auto guard = util::lock_path(path);
  // The read comes after the lock so that `change` starts from what the previous writer left. Read
  // earlier, two edits could begin from the same content and the second write would drop the
  // first.
  auto ev = models::read_evaluation(path);
  if (!ev) return std::unexpected(ev.error());
  // `change` works on the copy in memory while the lock is held. When it fails, the return comes
  // before the write, so a half-made edit never reaches the file.
  if (auto ok = change(*ev); !ok) return std::unexpected(ok.error());
  if (auto w = models::write_evaluation(path, *ev); !w) return std::unexpected(w.error());
  return ev;
}

}  // namespace vz::evaluation
