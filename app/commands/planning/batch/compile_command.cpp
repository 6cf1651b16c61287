// The command that checks a batch compilation request and starts its worker thread, and the cancel.
#include <system_error>
#include <thread>

#include "app/commands/shared/image_folders.hpp"
#include "app/commands/planning/batch/compilation.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/latex/sandbox.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::planning_batch {

namespace fs = std::filesystem;

// The function-local static is built once, on first use, even when threads race for it, and every
// caller shares the same flag.
std::atomic<bool>& batch_running() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& batch_cancel_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

CompilationReportHolder& compilation_report() {
  static CompilationReportHolder holder;
  return holder;
}

// Only raises the flag and returns without waiting for the worker. Raised while no batch runs, it
// stays set until the next accepted request clears it.
void cancel_batch_compilation() { batch_cancel_requested().store(true); }

// Resolves each session from first to last to its series and keeps those filled by reuse. The
// result decides whether there is anything to compile even when the class has no database folder
// of its own.
std::vector<BatchCompileContext::ReusedSeries> reused_period_series(const ClassPeriodLookup& p, const SessionDate& first,
                                                                    const SessionDate& last) {
  std::vector<BatchCompileContext::ReusedSeries> out;
  const auto series = p.series();
  models::MonthFiles files(p.base);
  for (const auto& session : models::enumerate_class_sessions(p.cls, first, last)) {
    auto found = models::session_series(files, series, session);
    if (found.fill != models::SeriesFill::Reused) continue;
    const fs::path folder = p.base / found.folder;
    bool known = false;
    // One source series can fill several sessions but must be compiled once. Identifier and folder
    // are compared together, so the same identifier in two class folders gives two entries.
    for (const auto& r : out) known = known || (r.id == found.id && r.folder == folder);
    if (!known) out.push_back({folder, found.id, *found.set, found.compiled()});
  }
  return out;
}

// Walks the same sessions as reused_period_series but gathers identifiers only; the set merges
// those met again at a later session.
std::set<std::string, std::less<>> unused_period_series(const ClassPeriodLookup& p, const SessionDate& first,
                                                       const SessionDate& last) {
  std::set<std::string, std::less<>> out;
  const auto series = p.series();
  models::MonthFiles files(p.base);
  for (const auto& session : models::enumerate_class_sessions(p.cls, first, last)) {
    auto found = models::session_series(files, series, session, models::SessionLook::Series);
    for (auto& id : found.set_aside) out.insert(std::move(id));
    for (auto& id : found.extra) out.insert(std::move(id));
  }
  return out;
}

namespace {

// "lualatex" of the search path when absent, empty or exactly "lualatex".
std::optional<std::string> named_program(const std::optional<std::string>& path) {
  if (!path || path->empty() || *path == "lualatex") return std::nullopt;
  return path;
}

// Runs on the caller's thread with batch_running already claimed by compile_progression_batch. An
// error return, or an exception, leaves the release of the flag to that caller. The two "started"
// returns differ: the early one clears the flag itself, the last one hands it to the worker.
Result<std::string> check_and_start(const CompileBatchRequest& rq, const fs::path& resource_dir, const EventSink& emit) {
  auto looked = lookup_class_period(rq.generated_base, rq.class_id, rq.period_index);
  if (!looked) return std::unexpected(looked.error());
  const ClassPeriodLookup& p = *looked;
  auto class_folder = models::level_folder(p.base, p.cls.level);
  if (!class_folder) return std::unexpected(std::string("Chemin invalide : traversée de répertoire interdite"));
  auto start = models::parse_session_date_or_err(p.period.start);
  if (!start) return std::unexpected(start.error());
  auto end = models::parse_session_date_or_err(p.period.end);
  if (!end) return std::unexpected(end.error());

  const std::optional<std::string> program = named_program(rq.lualatex_path);
  latex::LatexCompilerConfig config = latex::make_compiler_config(program, resource_dir, kBatchCompileTimeout);
  // The config has to be complete before it is moved into the context further down, since the
  // worker gets only that copy.
  shared::allow_compile_reads(config, {rq.image_path, rq.sticker_path, rq.image_calculatrice_path}, {rq.template_path});
  // Looked up before any thread exists, so a missing LuaLaTeX is one error returned to the caller
  // instead of a failure for each session.
  if (auto found = latex::find_lualatex(config); !found)
    return std::unexpected(found.error().text());

  std::optional<std::string> model;
  if (rq.template_path) {
    // A model that cannot be read or is not valid UTF-8 does not refuse the request: the text
    // stays absent, while the stem and path are still passed on.
    if (auto text = util::read_regular_file(*rq.template_path); text && util::is_valid_utf8(*text)) model = std::move(*text);
  }

  BatchCompileContext ctx;
  ctx.database_folder = *class_folder / "database";
  // The class's other folders, where its series were stored before the level folder existed.
  for (const auto& name : models::class_place(p.class_id, p.cls).folders) {
    std::error_code ec;
    const fs::path folder = p.base / name;
    // The class folder itself is skipped, as its database is already the main one. symlink_status
    // with an error code does not throw, and a folder whose status cannot be read counts as
    // absent.
    if (folder != *class_folder && fs::exists(fs::symlink_status(folder / "database", ec)))
      ctx.older_folders.push_back(folder);
  }
  ctx.reused = reused_period_series(p, *start, *end);
  ctx.set_aside = unused_period_series(p, *start, *end);
  std::error_code ec;
  // Without a database here, in an older folder or at a reuse source there is nothing to compile,
  // so the batch completes at once without a thread.
  if (!fs::exists(fs::symlink_status(ctx.database_folder, ec)) && ctx.older_folders.empty() && ctx.reused.empty()) {
    // Cleared before the event goes out, so a listener that starts another batch on
    // "batch-complete" is not refused.
    batch_running().store(false);
    // An exception from the listener is swallowed: if it escaped, compile_progression_batch would
    // return an error and clear the flag, which another batch may hold by then.
    try {
      if (emit)
        emit("batch-complete", nlohmann::json{{"compiled", 0},
                                              {"failed", 0},
                                              {"errors", nlohmann::json::array()},
                                              {"alreadyCompiled", 0},
                                              {"message", nothing_compiled_text(0)}});
    } catch (...) {
    }
    return std::string("started");
  }

  // A list of any length other than two leaves the range unset, and the batch then covers the
  // period without this extra limit.
  if (rq.date_range && rq.date_range->size() == 2) {
    auto a = models::parse_session_date((*rq.date_range)[0]);
    if (!a) return std::unexpected("Format de date invalide pour date_range start: " + (*rq.date_range)[0]);
    auto b = models::parse_session_date((*rq.date_range)[1]);
    if (!b) return std::unexpected("Format de date invalide pour date_range end: " + (*rq.date_range)[1]);
    ctx.date_range = std::pair{*a, *b};
  }
  if (rq.compress_pdf.value_or(true)) {
    std::optional<fs::path> hint;
    // A LuaLaTeX named by the request also guides the search for Ghostscript; one taken from the
    // search path gives no hint.
    if (program) hint = fs::path(*program);
    ctx.ghostscript = latex::find_ghostscript(hint);
  }

  ctx.emit = emit;
  ctx.set_class_name = set_class_name(p.class_id, p.cls);
  ctx.class_folder = *class_folder;
  ctx.class_level = p.cls.level;
  ctx.class_label = p.cls.label.empty() ? p.class_id : p.cls.label;
  ctx.class_id = p.class_id;
  ctx.model_text = std::move(model);
  if (rq.template_path) ctx.model_stem = fs::path(*rq.template_path).stem().string();
  ctx.model_path = rq.template_path;
  if (rq.templates_folder && !rq.templates_folder->empty()) ctx.templates_folder = fs::path(*rq.templates_folder);
  ctx.image_path = rq.image_path;
  ctx.sticker_path = rq.sticker_path;
  ctx.calculator_path = rq.image_calculatrice_path;
  ctx.two_pass_environments = rq.two_pass_environments;
  ctx.latex = std::move(config);
  ctx.period_start = *start;
  ctx.period_end = *end;
  ctx.force = rq.force;
  if (rq.templates_folder && !util::is_blank(*rq.templates_folder)) ctx.templates = std::filesystem::path(*rq.templates_folder);
  // These sessions only feed the final report, so a failure to list them is dropped and the
  // compilation goes on with an empty list.
  if (auto changed = list_changed_template_sessions(rq.generated_base, rq.class_id, rq.period_index, rq.templates_folder))
    ctx.changed_templates = std::move(*changed);
  // File times use their own clock, whose epoch may differ from the system clock's. Converting
  // once here lets the limit be compared directly with a file's last write time.
  if (rq.stale_before_ms)
    ctx.stale_before = std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::milliseconds(*rq.stale_before_ms))));
  try {
    // The last step, because from here the worker may already be running and owns batch_running.
    // The context is moved in and holds its own copies, so the detached thread can outlive the
    // request and the lookup.
    std::thread(run_progression_compile_batch, std::move(ctx)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected("Impossible de démarrer la compilation batch: " + std::string(e.what()));
  }
  return std::string("started");
}

}  // namespace

Result<std::string> compile_progression_batch(const CompileBatchRequest& rq, const fs::path& resource_dir,
                                              const EventSink& emit) {
  // The exchange tests and claims in one atomic step: of two simultaneous calls exactly one sees
  // false. The refused call returns without touching the flag, which belongs to the running batch.
  if (batch_running().exchange(true)) return std::unexpected(std::string("Une compilation batch est déjà en cours"));
  // Cleared only after the claim, so a refused request cannot erase a stop meant for the running
  // batch, and before the checks, so a stop asked during them still reaches the worker.
  batch_cancel_requested().store(false);
  Result<std::string> r;
  // Exceptions become error results here; otherwise one would skip the release below and each
  // later request would be refused as already running.
  try {
    r = check_and_start(rq, resource_dir, emit);
  } catch (const std::exception& e) {
    r = std::unexpected(std::string(e.what()));
  }
  // A refused request never blocks the next one; once started, the worker owns the flag.
  if (!r) batch_running().store(false);
  return r;
}

}  // namespace vz::planning_batch
