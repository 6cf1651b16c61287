// The worker of a progression batch compilation: selection of the stored sets, preparation of the
// documents, four LuaLaTeX runs at a time, placement of the PDFs and the events.
#include "app/commands/shared/image_folders.hpp"
#include "app/commands/shared/series_output.hpp"
#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/commands/planning/batch/compilation.hpp"
#include "core/planning_engine/template_changes.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/compile_result.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/latex/model_catalogue.hpp"
#include "core/latex/source_map.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/models/series_pdf.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::planning_batch {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

auto log() { return util::logger(log_target::kPlanningBatch); }

std::string padded(long value, int width) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
  std::string digits(buf, end);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

struct SessionEntry {
  std::string id;
  models::QuestionSetJson set;
  fs::path pdf_path, pdf_folder, tex_folder;
};

struct CompileJob {
  std::string id;
  std::string date;
  fs::path tex_file, tex_folder, pdf_path;
  std::string pdf_name;
  std::vector<QuestionTemplateRef> templates;
  bool two_pass = false;
  latex::LatexCompilerConfig latex;  // the batch's, reading and searching this session's templates
  // Where each line of the document came from: the log's errors name their question.
  models::QuestionSet set;
  latex::DocumentSourceMap map;
  std::string fingerprint;  // of the stored series the document was built from
};

struct FailedItem {
  std::string date, zr_id, error;
  std::vector<QuestionTemplateRef> templates;
};

// A session whose PDF is complete although its log holds LaTeX errors.
struct ErroredItem {
  std::string date, zr_id;
  std::vector<std::string> errors;
};

// A session a stop left: not compiled by this run, its PDF as it was.
struct LeftItem {
  std::string date, zr_id;
};

struct SharedState {
  std::atomic<std::uint32_t> compiled{0}, failed{0}, processed{0};
  std::mutex errors_mutex;
  std::vector<std::string> errors;
  std::mutex items_mutex;
  std::vector<FailedItem> failed_items;
  std::vector<ErroredItem> errored_items;
  std::vector<LeftItem> left_items;
  std::uint32_t total = 0;
  std::uint32_t already_compiled = 0;
  // The sessions' compressions, beside the runs: "batch-complete" waits for them and counts them.
  std::shared_ptr<latex::CompressionGroup> compressions = std::make_shared<latex::CompressionGroup>();
  std::uint32_t out_of_range = 0;

  void record_left(std::string date, std::string zr_id) {
    std::lock_guard lock(items_mutex);
    left_items.push_back({std::move(date), std::move(zr_id)});
  }

  void record_error(const std::string& date, const std::string& message) {
    std::lock_guard lock(errors_mutex);
    errors.push_back(date + ": " + message);
  }
  void record_item_error(const CompileJob& job, const std::string& message) {
    record_error(job.date, message);
    failed.fetch_add(1);
    std::lock_guard lock(items_mutex);
    failed_items.push_back({job.date, job.id, message, job.templates});
  }
  void record_latex_errors(const CompileJob& job, std::vector<std::string> lines) {
    record_error(job.date, lines.front());
    std::lock_guard lock(items_mutex);
    errored_items.push_back({job.date, job.id, std::move(lines)});
  }
};

void emit_safely(const EventSink& emit, const std::string& event, const json& payload) {
  if (!emit) return;
  try {
    emit(event, payload);
  } catch (...) {
    // A failing observer changes nothing for the batch.
  }
}

json complete_payload(std::uint32_t compiled, std::uint32_t failed, const std::vector<std::string>& errors,
                      const std::vector<FailedItem>& items, const std::vector<ErroredItem>& errored = {}) {
  json p{{"compiled", compiled}, {"failed", failed}, {"errors", errors}};
  if (!errored.empty()) {
    json list = json::array();
    for (const auto& i : errored) list.push_back({{"date", i.date}, {"zrId", i.zr_id}, {"errors", i.errors}});
    p["compiledWithErrors"] = std::move(list);
  }
  if (!items.empty()) {
    json list = json::array();
    for (const auto& i : items) {
      json refs = json::array();
      for (const auto& r : i.templates) refs.push_back(to_json_value(r));
      list.push_back({{"date", i.date}, {"zrId", i.zr_id}, {"error", i.error}, {"templates", std::move(refs)}});
    }
    p["failedItems"] = std::move(list);
  }
  return p;
}

void emit_complete(const BatchCompileContext& ctx, SharedState& s, std::optional<std::size_t> compressed) {
  std::vector<std::string> errors;
  std::vector<FailedItem> items;
  std::vector<ErroredItem> errored;
  {
    std::lock_guard lock(s.errors_mutex);
    errors = s.errors;
  }
  {
    std::lock_guard lock(s.items_mutex);
    items = s.failed_items;
    errored = s.errored_items;
  }
  std::vector<LeftItem> left;
  {
    std::lock_guard lock(s.items_mutex);
    left = s.left_items;
  }
  std::sort(errored.begin(), errored.end(), [](const ErroredItem& a, const ErroredItem& b) { return a.zr_id < b.zr_id; });
  json payload = complete_payload(s.compiled.load(), s.failed.load(), errors, items, errored);
  payload["alreadyCompiled"] = s.already_compiled;
  // The PDFs of this run written compressed (with Ghostscript found and the compression asked).
  if (compressed) payload["compressed"] = *compressed;
  if (!ctx.changed_templates.empty()) {
    json list = json::array();
    for (const auto& c : ctx.changed_templates) list.push_back(to_json_value(c));
    payload["changedTemplates"] = std::move(list);
  }
  if (s.compiled.load() == 0 && s.failed.load() == 0 && !batch_cancel_requested().load())
    payload["message"] = nothing_compiled_text(s.already_compiled, s.out_of_range);
  if (batch_cancel_requested().load()) {
    const std::uint32_t done = s.processed.load();
    payload["remaining"] = s.total > done ? s.total - done : 0;
    // Which sessions the stop left, by identifier: the teacher sees what is still to compile.
    std::sort(left.begin(), left.end(), [](const LeftItem& a, const LeftItem& b) { return a.zr_id < b.zr_id; });
    json list = json::array();
    for (const auto& l : left) list.push_back({{"date", l.date}, {"zrId", l.zr_id}});
    payload["remainingSessions"] = std::move(list);
  }
  emit_safely(ctx.emit, "batch-complete", payload);
}

}  // namespace

std::string nothing_compiled_text(std::uint32_t already_compiled, std::uint32_t out_of_range) {
  const std::string lead = "Aucune session compilée : ";
  if (already_compiled == 0 && out_of_range > 0)
    return lead + (out_of_range == 1 ? std::string("la série générée de la période est hors des dates choisies.")
                                     : "les " + std::to_string(out_of_range) +
                                           " séries générées de la période sont hors des dates choisies.");
  if (already_compiled == 0) return lead + "aucune série générée dans la période.";
  return lead + (already_compiled == 1 ? std::string("la série générée de la période a déjà son PDF.")
                                       : "les " + std::to_string(already_compiled) +
                                             " séries générées de la période ont déjà leur PDF.");
}

namespace {

// ---- 1. selection
struct Selection {
  std::vector<SessionEntry> entries;
  std::vector<std::string> errors;
  std::uint32_t already_compiled = 0;  // sessions of the period whose PDF is kept
  std::uint32_t out_of_range = 0;      // series of the period outside the dates asked
};

std::expected<Selection, std::string> select_sessions(const BatchCompileContext& ctx) {
  Selection out;
  std::set<std::string> seen;
  // The class folder first, then its older folders: a set kept in two folders is compiled once.
  std::vector<std::pair<fs::path, fs::path>> places{{ctx.database_folder, ctx.class_folder}};
  for (const auto& f : ctx.older_folders) places.emplace_back(f / "database", f);
  for (std::size_t k = 0; k < places.size(); ++k) {
    const auto& [database_folder, class_folder] = places[k];
    std::error_code ec;
    fs::directory_iterator it(database_folder, ec);
    if (ec) {
      if (k == 0 && ctx.older_folders.empty() && ctx.reused.empty())
        return std::unexpected("Erreur lecture database: " + ec.message());
      continue;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (name.starts_with("database_") && name.ends_with(".json")) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
      auto text = util::read_regular_file(database_folder / name);
      if (!text) {
        out.errors.push_back(name + ": " + text.error());
        continue;
      }
      auto db = models::read_monthly_database(*text);
      if (!db) {
        out.errors.push_back(name + ": " + db.error());
        continue;
      }
      for (auto& [id, set] : *db) {
        auto date = models::parse_session_date(set.date);
        if (!date || *date < ctx.period_start || *date > ctx.period_end) continue;
        if (!models::ClassSets::named(ctx.set_class_name).holds(id, set) &&
            !models::ClassSets::named(ctx.class_id).holds(id, set))
          continue;
        if (ctx.date_range && (*date < ctx.date_range->first || *date > ctx.date_range->second)) {
          if (!seen.contains(id)) ++out.out_of_range;
          seen.insert(id);
          continue;
        }
        if (seen.contains(id) || ctx.set_aside.contains(id)) continue;  // the first folder, then the first file listed, wins
        const std::string yyyy = padded(date->year, 4), mm = padded(static_cast<long>(date->month), 2);
        SessionEntry e;
        e.pdf_folder = class_folder / "pdf" / yyyy / mm;
        e.tex_folder = class_folder / "tex" / yyyy / mm;
        e.pdf_path = e.pdf_folder / (id + ".pdf");
        if (!ctx.force && fs::exists(fs::symlink_status(e.pdf_path, ec)) && !models::pdf_outdated(e.pdf_path, set)) {
          // An existing PDF that shows the series as stored is kept, unless it predates the run being resumed.
          const auto written = fs::last_write_time(e.pdf_path, ec);
          if (!ctx.stale_before || ec || written >= *ctx.stale_before) {
            seen.insert(id);
            ++out.already_compiled;
            continue;
          }
        }
        seen.insert(id);
        e.id = id;
        e.set = std::move(set);
        out.entries.push_back(std::move(e));
      }
    }
  }
  // The source's series of the reused sessions, compiled in the source's folder under its own name.
  for (const auto& r : ctx.reused) {
    auto date = models::parse_session_date(r.set.date);
    if (!date || seen.contains(r.id)) continue;
    seen.insert(r.id);
    if (ctx.date_range && (*date < ctx.date_range->first || *date > ctx.date_range->second)) {
      ++out.out_of_range;
      continue;
    }
    if (r.compiled && !ctx.force) {
      ++out.already_compiled;
      continue;
    }
    const std::string yyyy = padded(date->year, 4), mm = padded(static_cast<long>(date->month), 2);
    SessionEntry e;
    e.pdf_folder = r.folder / "pdf" / yyyy / mm;
    e.tex_folder = r.folder / "tex" / yyyy / mm;
    e.pdf_path = e.pdf_folder / (r.id + ".pdf");
    e.id = r.id;
    e.set = r.set;
    out.entries.push_back(std::move(e));
  }
  return out;
}

// ---- 2. preparation
std::optional<CompileJob> prepare(const BatchCompileContext& ctx, const SessionEntry& e, SharedState& s) {
  const std::string& date = e.set.date;
  auto fail = [&](const std::string& message) -> std::optional<CompileJob> {
    s.record_error(date, message);
    s.failed.fetch_add(1);
    s.processed.fetch_add(1);
    return std::nullopt;
  };
  std::error_code ec;
  fs::create_directories(e.tex_folder, ec);
  if (ec) return fail("Impossible de créer dossier tex: " + ec.message());
  fs::create_directories(e.pdf_folder, ec);
  if (ec) return fail("Impossible de créer dossier pdf: " + ec.message());

  const models::QuestionSet set = batch_questions_from_sets(e.set, ctx.class_level);
  // Titled, and "%niveau%" filled, with the class's label.
  models::QuestionSet titled = latex::tag_question_fields(set);
  if (!ctx.class_label.empty()) titled.classe = ctx.class_label;
  // The templates the questions were drawn from: their header lines, their folders read and searched.
  std::vector<models::SingleQuestionDto> stored;
  for (const auto& [key, q] : e.set.questions) stored.push_back(q);
  const auto template_files = shared::question_template_files(shared::question_template_names(stored), ctx.templates_folder);
  const std::string headers = shared::template_header_lines(template_files);
  std::string tagged_document;
  if (ctx.model_text) {
    latex::ImageOptions images{ctx.image_path, ctx.sticker_path, ctx.calculator_path};
    const std::string model = latex::model_for_set(*ctx.model_text, ctx.model_stem, titled);
    tagged_document = latex::build_question_set_document(titled, model, images, headers, std::nullopt, std::nullopt);
  } else {
    tagged_document = latex::build_default_question_document(titled, std::nullopt, headers);
  }
  latex::MappedDocument mapped = latex::strip_question_tags(tagged_document);
  const std::string& document = mapped.text;
  CompileJob job;
  job.id = e.id;
  job.date = date;
  job.tex_folder = e.tex_folder;
  job.tex_file = e.tex_folder / (e.id + ".tex");
  job.pdf_path = e.pdf_path;
  job.pdf_name = e.id + ".pdf";
  if (auto w = util::write_file_atomic(job.tex_file, document); !w) return fail("Erreur écriture .tex: " + w.error());
  job.templates = question_template_refs(e.set.questions);
  job.latex = ctx.latex;
  shared::allow_compile_reads(job.latex, {ctx.image_path, ctx.sticker_path, ctx.calculator_path}, {ctx.model_path},
                              template_files);
  job.two_pass = needs_two_pass(document, ctx.two_pass_environments);
  job.set = set;
  job.fingerprint = models::printed_fingerprint(e.set);
  job.map = std::move(mapped.map);
  return job;
}

// ---- 4. one session: its LuaLaTeX run (holding one of the permits), then the rest
struct LatexRun {
  std::chrono::steady_clock::time_point start;
  std::expected<latex::LatexCompileOutput, latex::LatexCompileError> out;
  std::optional<std::string> failure;  // the task itself failed (an old PDF that stays, a throwing driver)
};

// The "!" lines of a session's log, each error placed in a question drawn from a template followed
// by that template's name in the bank: the teacher knows which file to mend.
std::vector<std::string> named_error_lines(const std::vector<latex::LatexErrorLocation>& errors, const CompileJob& job,
                                           const std::optional<fs::path>& templates) {
  std::vector<std::string> out;
  for (const auto& e : errors) {
    auto lines = latex::latex_error_lines(std::vector<latex::LatexErrorLocation>{e});
    if (e.question && !lines.empty()) {
      const std::string key = "question" + std::to_string(*e.question);
      for (const auto& ref : job.templates)
        if (ref.questionKey == key && ref.styPath) {
          lines.front() += " — template " + planning_engine::template_bank_name(*ref.styPath, templates);
          break;
        }
    }
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  return out;
}

// The rest of the session once LuaLaTeX has ended: the log read back, the PDF copied into its folder
// (its compression queued, when a Ghostscript program was found: it goes on after "batch-progress"
// and "batch-complete"), the counters and the session's "batch-progress".
void finish_item(const BatchCompileContext& ctx, const CompileJob& job, const LatexRun& run, SharedState& s) {
  std::optional<std::string> failure = run.failure;
  bool with_errors = false;
  if (!failure) {
    try {
      const auto& out = run.out;
      const latex::CompileRun compile_run{{}, job.tex_file, job.tex_folder, job.two_pass, job.map, job.set, {}};
      const latex::CompileReport report = latex::report_compile(compile_run, out, run.start);
      if (!out) {
        // The driver already keeps a complete PDF of a run that ended on LaTeX errors; what it
        // reports as failed (no PDF, truncated PDF, crash, time-out) is a failed session.
        // The files LuaLaTeX did not find are named first, in French.
        std::string missing;
        for (const auto& line : report.result.errors)
          if (line.starts_with(latex::kMissingFileLead)) missing += line + "\n";
        failure = "Erreur compilation: " + missing + out.error().text();
      } else if (!report.built_pdf) {
        failure = "PDF non généré après compilation";
      } else if (auto placed = latex::copy_then_compress_later(ctx.ghostscript, *report.built_pdf, job.pdf_path,
                                                                      s.compressions);
                 !placed) {
        failure = "Erreur copie PDF: " + placed.error();
      } else {
        // The PDF now shows the series as stored: recorded beside its document (a record that
        // cannot be written leaves the PDF to compile again, never one taken as current wrongly).
        if (auto recorded = models::record_pdf_series(job.pdf_path, job.fingerprint); !recorded)
          log()->warn("{}: {}", job.id, recorded.error());
        s.compiled.fetch_add(1);
        // A complete PDF can hide LaTeX errors (TeX goes on in non-stop mode): the session counts as
        // compiled, and its "!" lines are reported.
        if (auto lines = named_error_lines(report.result.latex_errors.value_or(std::vector<latex::LatexErrorLocation>{}),
                                           job, ctx.templates);
            !lines.empty()) {
          with_errors = true;
          s.record_latex_errors(job, std::move(lines));
        }
      }
    } catch (const std::exception& e) {
      failure = std::string("Erreur tache: ") + e.what();
    } catch (...) {
      failure = std::string("Erreur tache: erreur inconnue");
    }
  }
  if (failure) {
    log()->warn("{}: {}", job.id, *failure);
    // The session's folder holds what its last compile made, or nothing: never the PDF of an
    // earlier run (another layout, the series as it was) under the series' name.
    shared::remove_series_output(job.pdf_path);
    s.record_item_error(job, *failure);
  }
  const std::uint32_t current = s.processed.fetch_add(1) + 1;
  json progress{{"current", current}, {"total", s.total}, {"currentDate", job.date},
                {"status", failure ? "failed" : "compiled"}};
  if (with_errors) progress["latexErrors"] = true;
  emit_safely(ctx.emit, "batch-progress", progress);
}

// The session's LuaLaTeX run; none when a stop ended it (the session is then left).
std::optional<LatexRun> run_latex(const BatchCompileContext& ctx, const CompileJob& job, SharedState& s) {
  LatexRun run{std::chrono::steady_clock::now(), std::unexpected(latex::LatexCompileError::io("")), std::nullopt};
  try {
    // A PDF left by an earlier run must never pass for this run's result.
    std::error_code ec;
    fs::remove(job.tex_folder / job.pdf_name, ec);
    if (ec) throw std::runtime_error("ancien PDF impossible a supprimer: " + ec.message());
    latex::LatexRunning running;  // the queued compressions take the other cores
    run.out = ctx.compile(job.latex, job.tex_file, job.tex_folder, job.two_pass);
  } catch (const std::exception& e) {
    run.failure = std::string("Erreur tache: ") + e.what();
    return run;
  } catch (...) {
    run.failure = std::string("Erreur tache: erreur inconnue");
    return run;
  }
  if (!run.out && batch_cancel_requested().load()) {
    // Ended by the stop: the session is left, neither compiled nor failed.
    s.record_left(job.date, job.id);
    return std::nullopt;
  }
  return run;
}

// ---- 3. at most four sessions at once
// A pool of up to `permits` (four) lanes takes the sessions in order; each lane writes the session's
// document, runs LuaLaTeX, then hands the rest of the session (log, copy, events) to a thread of its
// own and starts on its next session at once: the disk never holds a LuaLaTeX permit, and Ghostscript
// runs on the queue of deferred compressions, which nothing here waits for. A lane waits for its
// previous session's rest before it hands over the next one, so at most one rest per lane runs
// beside the LuaLaTeX runs. A session taken after a cancel request
// is left without effect. Returns the error when not one lane could be started.
std::optional<std::string> compile_concurrently(const BatchCompileContext& ctx, const std::vector<SessionEntry>& entries,
                                                SharedState& s) {
  std::atomic<std::size_t> next{0};
  struct Rest {
    CompileJob job;
    LatexRun run;
  };
  auto work = [&] {
    std::thread finishing;
    std::unique_ptr<Rest> rest;  // kept until the thread that reads it has ended
    auto wait_for_rest = [&] {
      if (finishing.joinable()) finishing.join();
      rest.reset();
    };
    while (true) {
      const std::size_t i = next.fetch_add(1);
      if (i >= entries.size()) break;
      const SessionEntry& e = entries[i];
      if (batch_cancel_requested().load()) {
        s.record_left(e.set.date, e.id);
        continue;
      }
      std::optional<CompileJob> job = prepare(ctx, e, s);
      if (!job) continue;
      std::optional<LatexRun> run = run_latex(ctx, *job, s);
      if (!run) continue;
      wait_for_rest();
      rest = std::make_unique<Rest>(Rest{std::move(*job), std::move(*run)});
      try {
        finishing = std::thread([&ctx, &s, r = rest.get()] { finish_item(ctx, r->job, r->run, s); });
      } catch (const std::system_error&) {
        finish_item(ctx, rest->job, rest->run, s);  // no thread to spare: the lane does it itself
      }
    }
    wait_for_rest();
  };
  std::vector<std::thread> pool;
  const std::size_t wanted = std::min<std::size_t>(std::max(ctx.permits, 1u), entries.size());
  std::optional<std::string> start_error;
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error& e) {
      start_error = e.what();
      break;
    }
  }
  if (pool.empty() && !entries.empty()) return start_error;
  for (auto& t : pool) t.join();
  return std::nullopt;
}

void run_batch(const BatchCompileContext& ctx, bool& completed) {
  auto selection = select_sessions(ctx);
  if (!selection) {
    completed = true;
    emit_safely(ctx.emit, "batch-complete", complete_payload(0, 0, {selection.error()}, {}));
    return;
  }
  SharedState s;
  s.errors = std::move(selection->errors);
  s.total = static_cast<std::uint32_t>(selection->entries.size());
  s.already_compiled = selection->already_compiled;
  s.out_of_range = selection->out_of_range;

  std::optional<std::string> err = compile_concurrently(ctx, selection->entries, s);
  // Every PDF is final before "batch-complete": the compressions ran beside the runs, the last ones
  // end within their ceilings.
  const latex::CompressionGroup::Counts compressed = s.compressions->wait();
  if (ctx.ghostscript && !err)
    log()->info("Compression : {} PDF compressé(s) sur {} ({} gardé(s) sans compression)", compressed.compressed,
                compressed.compressed + compressed.kept, compressed.kept);
  if (err) {
    // Not one compile thread: every session failed; the errors met so far are kept.
    completed = true;
    std::vector<std::string> errors = s.errors;
    errors.push_back("Erreur création runtime: " + *err);
    emit_safely(ctx.emit, "batch-complete", complete_payload(0, s.total, errors, {}));
    return;
  }
  completed = true;
  emit_complete(ctx, s, ctx.ghostscript ? std::optional<std::size_t>(compressed.compressed) : std::nullopt);
  if (const auto compiled = s.compiled.load(); compiled >= 1)
    emit_safely(ctx.emit, "database-changed",
                json{{"class_id", ctx.class_id}, {"compiled", compiled}, {"source", "compile_progression_batch"}});
}

}  // namespace

void run_progression_compile_batch(BatchCompileContext ctx) {
  // A stop ends the LuaLaTeX runs in progress, not only the sessions still to start.
  ctx.latex.stop = &batch_cancel_requested();
  bool completed = false;
  try {
    run_batch(ctx, completed);
  } catch (const std::exception& e) {
    log()->warn("compilation batch interrompue: {}", e.what());
    if (!completed) emit_safely(ctx.emit, "batch-complete", complete_payload(0, 0, {std::string(e.what())}, {}));
  } catch (...) {
    if (!completed) emit_safely(ctx.emit, "batch-complete", complete_payload(0, 0, {"erreur inconnue"}, {}));
  }
  batch_running().store(false);
}

// ---- pieces
models::QuestionSet batch_questions_from_sets(const models::QuestionSetJson& set, const std::string& class_text) {
  std::map<std::uint64_t, models::SingleQuestion> numbered;
  for (const auto& [key, q] : set.questions) {
    auto n = models::parse_question_key(key);
    if (!n) continue;
    numbered[*n] = models::SingleQuestion{q.enonce, q.reponse, q.details, q.theme, q.prompt, {}, {}, {}, {}};
  }
  std::vector<models::SingleQuestion> list;
  if (!numbered.empty()) {
    const std::uint64_t last = std::min<std::uint64_t>(numbered.rbegin()->first, models::kMaxQuestions);
    for (std::uint64_t n = 1; n <= last; ++n) {
      auto it = numbered.find(n);
      list.push_back(it == numbered.end() ? models::SingleQuestion{} : it->second);
    }
  }
  return models::QuestionSet{class_text, set.date, models::keep_first_twenty(std::move(list)), std::nullopt};
}

std::vector<QuestionTemplateRef> question_template_refs(const std::map<std::string, models::SingleQuestionDto>& questions) {
  std::vector<QuestionTemplateRef> out;
  for (const auto& [key, q] : questions) {
    QuestionTemplateRef r{key, q.theme, std::nullopt};
    if (q.prompt.starts_with("template:")) r.styPath = q.prompt.substr(9);
    out.push_back(std::move(r));
  }
  return out;
}

bool needs_two_pass(std::string_view document, const std::optional<std::vector<std::string>>& environments) {
  if (!environments) return false;
  return std::any_of(environments->begin(), environments->end(), [&](const std::string& name) {
    return document.find("\\begin{" + name + "}") != std::string_view::npos;
  });
}

json to_json_value(const QuestionTemplateRef& r) {
  json j{{"questionKey", r.questionKey}, {"theme", r.theme}};
  if (r.styPath) j["styPath"] = *r.styPath;
  return j;
}

}  // namespace vz::planning_batch
