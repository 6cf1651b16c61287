#pragma once
// Compilation of a whole progression period to PDF, in the background.
//
//   CompileBatchRequest rq{.generated_base = base, .class_id = "6A", .period_index = 0};
//   auto r = compile_progression_batch(rq, app.resource_dir(), [&app](auto& e, auto& p) { app.emit(e, p); });
//   // r: "started" (the worker thread reports through events) or the French error text
//   cancel_batch_compilation();   // the running LuaLaTeX runs are ended, no further session starts
//
// One batch runs at a time in the process (`batch_running`). The worker reads the stored sets of
// the class's period from the monthly database files (never writes them), writes
// <class folder>/tex/YYYY/MM/<id>.tex, compiles at most four documents at once with LuaLaTeX on a
// pool of its own (never on the shell's runtime or serial worker) and places each PDF in
// <class folder>/pdf/YYYY/MM/<id>.pdf. Each of the four lanes writes its session's document, runs
// LuaLaTeX, and hands the rest of the session (log, placement, its "batch-progress") to a thread
// beside it: the lane's next LuaLaTeX run starts at once, and the batch ends when every session's
// rest has ended. When Ghostscript was found and the compression is asked, the placement copies
// LuaLaTeX's PDF and queues its compression (latex::copy_then_compress_later): the compressions run
// beside the LuaLaTeX runs on the cores they leave free (latex::LatexRunning), at a lower priority,
// and "batch-complete" comes once every PDF is final, with the number written compressed. A
// compression kept uncompressed (text altered, nothing gained, a step past its ceiling) is logged,
// never in the batch's errors.
// Events, in this order:
//   "batch-progress"   {current, total, currentDate, status "compiled"|"failed", latexErrors true when
//                      the PDF is complete but its log holds LaTeX errors} after each session the
//                      run finished (a session a stop ended has none)
//   "batch-complete"   {compiled, failed, errors, alreadyCompiled, compressed (the PDFs written compressed;
//                      left out without Ghostscript or compression), failedItems, compiledWithErrors (both left out when
//                      empty), remaining and remainingSessions (only after a stop: the number and
//                      the list [{date, zrId}] of the selected sessions this run left)}, exactly once; compiledWithErrors: [{date, zrId, errors}], the sessions whose
//                      PDF is complete but whose log holds LaTeX errors ("!" lines, each followed by its
//                      "l." line), by identifier; each one's first line is in `errors` too ("date: ! ...")
//   "database-changed" {class_id, compiled, source "compile_progression_batch"} when compiled >= 1
// then `batch_running` goes back to false.
//
// Every session is judged by this run only: the PDF LuaLaTeX left in the TeX folder by an earlier
// run is removed before the run, a run the driver reports as failed (error, crash, time-out) is a
// failed session with its reason, and a task that throws is a failed session too ("Erreur tache: ").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/planning/batch/batch.hpp"
#include "core/latex/compiler.hpp"
#include "core/models/question_set.hpp"

namespace vz::planning_batch {

// The process-wide flags: a batch owns the compilation / the running batch is asked to stop (set by
// `cancel_batch_compilation`, page command and remote method alike; cleared when a batch starts; the
// worker's LuaLaTeX runs read it too and end at once).
std::atomic<bool>& batch_running();
std::atomic<bool>& batch_cancel_requested();

// The slot of a batch compilation report (its JSON form) that the remote method
// `get_compilation_report` reads. The worker reports through its events, so the slot stays empty
// and the method answers null.
class CompilationReportHolder {
 public:
  std::optional<nlohmann::json> get() const {
    std::lock_guard lock(mutex_);
    return report_;
  }
  void set(nlohmann::json report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<nlohmann::json> report_;
};
CompilationReportHolder& compilation_report();

inline constexpr std::chrono::seconds kBatchCompileTimeout{120};
inline constexpr unsigned kBatchPermits = 4;

struct CompileBatchRequest {
  std::string generated_base;
  std::string class_id;
  std::uint64_t period_index = 0;
  std::optional<std::string> lualatex_path;
  std::optional<std::string> template_path;
  bool force = false;
  // `staleBefore`, milliseconds since 1970-01-01 UTC: a session whose PDF was last written before
  // that instant is compiled again even without `force` (resuming a stopped "recompile everything"
  // from its start time finishes it).
  std::optional<std::uint64_t> stale_before_ms;
  std::optional<std::vector<std::string>> date_range;
  std::optional<std::vector<std::string>> two_pass_environments;
  std::optional<bool> compress_pdf;  // absent counts as true
  std::optional<std::string> image_path;
  std::optional<std::string> sticker_path;
  std::optional<std::string> image_calculatrice_path;
  // Where the period's template identifiers are found: the report names the sessions drawn from a
  // template changed since (without it, only identifiers that are absolute paths are looked at).
  std::optional<std::string> templates_folder;
};

// The LuaLaTeX run of one session (latex::compile_latex; tests give a stand-in).
using CompileDriver = std::function<std::expected<latex::LatexCompileOutput, latex::LatexCompileError>(
    const latex::LatexCompilerConfig&, const std::filesystem::path& source, const std::filesystem::path& output_dir,
    bool two_pass)>;

// Everything the worker receives; owned by the worker's thread.
struct BatchCompileContext {
  EventSink emit;
  std::filesystem::path database_folder;
  std::string set_class_name;  // the `classe` of the sets to compile
  std::filesystem::path class_folder;
  // Folders of the class read after class_folder (series stored before its level folder existed):
  // their sets are compiled too, each into the folder that holds it.
  std::vector<std::filesystem::path> older_folders;
  // The sessions of the period a reuse rule fills from another class's series: that series is
  // compiled once, in its own class folder, when it has no PDF yet.
  struct ReusedSeries {
    std::filesystem::path folder;  // the source's class folder holding the series
    std::string id;
    models::QuestionSetJson set;
    bool compiled = false;  // the source's PDF of that date exists
  };
  std::vector<ReusedSeries> reused;
  // The class's own series no session uses (unused_period_series): never compiled.
  std::set<std::string, std::less<>> set_aside;
  std::string class_level;     // the class text of every document
  std::string class_label;     // the title of the built-in document: the class as the planning labels it
  std::string class_id;
  std::optional<std::string> model_text;
  std::string model_stem;  // the chosen model's file name without extension (its layout when it lost its first line)
  // The model's file (its folder is read and searched by every session) and the templates folder
  // the questions' "template:" identifiers lie in (each session reads and searches the folders of
  // its questions' templates, and passes their header lines).
  std::optional<std::string> model_path;
  std::optional<std::filesystem::path> templates_folder;
  std::optional<std::string> image_path, sticker_path, calculator_path;
  std::optional<std::vector<std::string>> two_pass_environments;
  latex::LatexCompilerConfig latex;
  std::optional<std::filesystem::path> ghostscript;
  std::optional<std::pair<SessionDate, SessionDate>> date_range;
  SessionDate period_start{}, period_end{};
  bool force = false;
  std::optional<std::filesystem::file_time_type> stale_before;
  // The class's batch-made sessions of the period drawn from a template changed since: the
  // "changedTemplates" of "batch-complete" (left out when empty).
  std::vector<ChangedTemplateSession> changed_templates;
  // The templates folder of the request, through which a LaTeX error line names the template of
  // its question by its name in the bank.
  std::optional<std::filesystem::path> templates;
  CompileDriver compile = latex::compile_latex;
  unsigned permits = kBatchPermits;  // LuaLaTeX runs at once (the benchmark's baseline uses 1)
};

// Checks the request, prepares the context and starts the worker thread: "started" or the error
// text. Only a refusal because a batch is running leaves `batch_running` as it was.
Result<std::string> compile_progression_batch(const CompileBatchRequest& request,
                                              const std::filesystem::path& resource_dir, const EventSink& emit);
void cancel_batch_compilation();
// The sessions from first to last of the class that a reuse rule fills, with their source's series.
std::vector<BatchCompileContext::ReusedSeries> reused_period_series(const ClassPeriodLookup& period,
                                                                    const SessionDate& first, const SessionDate& last);
// The class's own series of the sessions from first to last that no session uses: batch-made ones
// set aside for a reuse rule's source, and further series of a date beyond its sessions.
std::set<std::string, std::less<>> unused_period_series(const ClassPeriodLookup& period, const SessionDate& first,
                                                       const SessionDate& last);
// What a batch that compiled nothing and failed nothing says: why nothing was done.
// (`out_of_range`: series of the period outside the dates asked.)
std::string nothing_compiled_text(std::uint32_t already_compiled, std::uint32_t out_of_range = 0);

// The body of the worker thread (clears `batch_running` when it ends, whichever way).
void run_progression_compile_batch(BatchCompileContext context);

// ---- pieces of the worker
struct QuestionTemplateRef {
  std::string questionKey;
  std::string theme;
  std::optional<std::string> styPath;  // the prompt after "template:", when it begins so
};
// The document's question set: numbered keys only, gaps filled with empty questions, first 20,
// the class named by `class_text`.
models::QuestionSet batch_questions_from_sets(const models::QuestionSetJson& set, const std::string& class_text);
// One entry per stored question, in key order (unnumbered keys included).
std::vector<QuestionTemplateRef> question_template_refs(const std::map<std::string, models::SingleQuestionDto>& questions);
// Whether the document opens one of the environments (exact "\begin{name}").
bool needs_two_pass(std::string_view document, const std::optional<std::vector<std::string>>& environments);

nlohmann::json to_json_value(const QuestionTemplateRef& r);

}  // namespace vz::planning_batch
