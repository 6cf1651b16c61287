// Compiling the answer sheet of a stored evaluation with LuaLaTeX.
#include <chrono>

#include "app/commands/shared/compile_wait.hpp"
#include "app/commands/shared/image_folders.hpp"
#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/latex/compile_result.hpp"
#include "core/latex/latex_file.hpp"
#include "core/latex/model_builder.hpp"
#include "core/latex/open_pdf.hpp"
#include "core/latex/sandbox.hpp"
#include "core/latex/source_map.hpp"
#include "core/models/class_series.hpp"
#include "core/models/month_files.hpp"
#include "core/models/planning.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/models/series_pdf.hpp"
#include "core/util/child_output.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

namespace {

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The templates the sheet's questions were drawn from: each question's series (the class's series of
// its date), the question of that series with the same statement, its template path or identifier.
std::vector<std::optional<std::string>> sheet_template_files(const fs::path& base, const EvaluationDto& ev) {
  auto cfg = models::load_planning_file(models::planning_path(base));
  if (!cfg) return {};
  auto cls = cfg->classes.find(ev.classe);
  if (cls == cfg->classes.end()) return {};
  const models::ClassSeries series = models::class_series(*cfg, ev.classe, cls->second);
  models::MonthFiles files(base);
  std::vector<models::SingleQuestionDto> sources;
  for (const auto& q : ev.questions) {
    auto date = models::parse_session_date(q.date);
    if (!date) continue;
    const models::SessionSeries found = models::date_series(files, series, *date);
    if (!found.set) continue;
    for (const auto& [key, stored] : found.set->questions)
      if (stored.enonce == q.enonce) sources.push_back(stored);
  }
  return shared::question_template_files(shared::question_template_names(sources));
}

}  // namespace

std::expected<latex::CompileResult, std::string> compile_evaluation_pdf(const CompileEvaluationRequest& r,
                                                                        const fs::path& resource_dir) {
  auto opened = open_evaluation(r.generatedBase, r.level, r.classe, r.evalId);
  if (!opened) return std::unexpected(opened.error());
  const auto start = std::chrono::steady_clock::now();
  const EvaluationDto& ev = opened->evaluation;

  std::string text;
  if (r.templatePath) {
    auto filled = fill_evaluation_model(ev, *r.templatePath, r.schoolName);
    if (!filled) return std::unexpected(filled.error());
    text = std::move(*filled);
  } else {
    // The title names the class as the planning labels it.
    std::string label;
    if (auto cfg = models::load_planning_file(models::planning_path(opened->base)); cfg) {
      if (auto it = cfg->classes.find(ev.classe); it != cfg->classes.end()) label = it->second.label;
    }
    text = build_default_evaluation_sheet(ev, label);
  }

  // The header lines of the questions' templates, as every compile of a template's questions passes them.
  const auto template_files = sheet_template_files(opened->base, ev);
  text = latex::with_header_lines(std::move(text), shared::template_header_lines(template_files));

  const fs::path folder = opened->base / opened->found.folder / "evaluations";
  const fs::path tex_folder = folder / "tex";
  const fs::path pdf_folder = folder / "pdf";
  std::error_code ec;
  fs::create_directories(tex_folder, ec);
  if (ec) return std::unexpected("Erreur création dossier tex: " + ec.message());
  fs::create_directories(pdf_folder, ec);
  if (ec) return std::unexpected("Erreur création dossier pdf: " + ec.message());

  // Named after the stored identifier; one compilation of a sheet at a time.
  const std::string stem = models::evaluation_file_stem(ev.id);
  const fs::path tex_path = tex_folder / (stem + ".tex");
  auto guard = util::lock_path(tex_path);
  if (auto saved = latex::save_latex_file(tex_path, latex::clean_latex_text(text)); !saved)
    return std::unexpected("Erreur sauvegarde .tex: " + saved.error().text());

  std::optional<std::string> program;
  if (r.lualatexPath && !r.lualatexPath->empty()) program = *r.lualatexPath;
  latex::LatexCompilerConfig config = latex::make_compiler_config(program, resource_dir);
  // The sandboxed run reads the model (with its folder when it is the teacher's own) and the settings' image folders.
  shared::allow_compile_reads(config, {}, {r.templatePath}, template_files);

  latex::CompileReport report = latex::compile_and_report({std::move(config), tex_path, tex_folder, shared::kSheetPasses > 1}, start);
  latex::CompileResult& result = report.result;
  if (!report.built_pdf) return result;
  const fs::path final_pdf = pdf_folder / (stem + ".pdf");
  if (auto c = util::copy_child_output(*report.built_pdf, final_pdf); !c)
    return std::unexpected("Impossible de copier le PDF: " + c.error());
  fs::remove(*report.built_pdf, ec);
  // The questions the sheet shows, so a question replaced or moved afterwards marks it outdated.
  if (auto recorded = models::record_pdf_series(final_pdf, models::printed_fingerprint(ev)); !recorded)
    util::logger(log_target::kEvaluationCompilation)->warn("{}", recorded.error());

  result.pdf_path = util::path_display(final_pdf);
  if (r.openAfter)
    if (auto o = latex::open_pdf(latex::LatexCompilerConfig{}, final_pdf); !o)
      util::logger(log_target::kEvaluationCompilation)
          ->warn("Impossible d'ouvrir le PDF: {}", o.error().text());
  result.duration_ms = elapsed_ms(start);
  return result;
}

}  // namespace vz::evaluation
