// Finding the compiled answer sheet of an evaluation.
#include <filesystem>
#include <system_error>

#include "app/commands/evaluation/evaluation.hpp"
#include "core/models/series_pdf.hpp"
#include "core/util/levels.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation {

// Locates the PDF of an evaluation below the generated base and reports whether it is out of date.
// The lookup checks the base, turns the id into a file stem, then tries the given level's folder
// before walking util::kLevels. A missing sheet is a success holding an empty optional; errors are
// for a rejected base, id or folder. The state function first opens the evaluation to learn its
// folder and stored id, hands both to the lookup, and compares the sheet it finds with the
// evaluation.
std::expected<std::optional<std::string>, std::string> get_evaluation_pdf_path(const std::string& generated_base,
                                                                              const std::optional<std::string>& level,
                                                                              const std::string& eval_id) {
  namespace fs = std::filesystem;
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  const std::string stem = models::evaluation_stem_chars(eval_id);
  if (stem.empty()) return std::unexpected(std::string("eval_id invalide"));
  auto pdf_in = [&](std::string_view folder) -> std::optional<std::string> {
    auto p = *base / fs::path(std::string(folder)) / "evaluations" / "pdf" / (stem + ".pdf");
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return std::nullopt;
    return util::path_display(p);
  };
  if (level) {
    if (auto ok = models::check_evaluation_folder(*level); !ok) return std::unexpected(ok.error());
    if (auto p = pdf_in(*level)) return p;
  }
  // Also reached when the given level holds no sheet; the first folder in kLevels order wins.
  for (auto l : util::kLevels)
    if (auto p = pdf_in(l)) return p;
  return std::optional<std::string>{};
}

nlohmann::ordered_json to_json(const EvaluationPdfState& s) {
  nlohmann::ordered_json out;
  out["path"] = s.path ? nlohmann::ordered_json(*s.path) : nlohmann::ordered_json(nullptr);
  out["outdated"] = s.outdated;
  return out;
}

std::expected<EvaluationPdfState, std::string> get_evaluation_pdf_state(const std::string& generated_base,
                                                                        const std::optional<std::string>& level,
                                                                        const std::optional<std::string>& classe,
                                                                        const std::string& eval_id) {
  // The sheet is named after the test's stored identifier, in the test's own folder first.
  auto opened = open_evaluation(generated_base, level, classe, eval_id);
  std::optional<std::string> folder = level;
  if (opened && !opened->found.folder.empty()) folder = opened->found.folder;
  // A failed opening is not returned: the caller's own level and id are still tried.
  auto path = get_evaluation_pdf_path(generated_base, folder, opened ? opened->evaluation.id : eval_id);
  if (!path) return std::unexpected(path.error());
  EvaluationPdfState state{std::move(*path), false};
  // A sheet whose test can no longer be read is shown as it is.
  if (state.path && opened) state.outdated = models::pdf_outdated(std::filesystem::path(*state.path), opened->evaluation);
  return state;
}

}  // namespace vz::evaluation
