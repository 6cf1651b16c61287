#include "core/latex/font_cache.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include "core/latex/lualatex_pass.hpp"
#include "core/latex/run_folder.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "core/util/process.hpp"
#include "core/util/program_end.hpp"
#include "core/util/read_file.hpp"

namespace vz::latex {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using detail::pass_spec;
using detail::program_text;
using detail::refused_program;

auto log() { return util::logger(log_target::kLatexCompiler); }

// The trusted document that fills the shared font cache: our fonts in every shape at every size the
// standard classes use (10, 11 and 12 pt bodies, from \tiny to \Huge), so that Latin Modern's
// optical sizes (lmroman5 to lmroman17, sans, mono) and the math fonts are all built once here.
std::string warm_up_document(bool with_our_packages) {
  std::string doc = "\\documentclass{article}\n\\usepackage{";
  doc += with_our_packages ? "lumidexZR" : "fontspec";
  doc += "}\n\\begin{document}\n";
  static constexpr std::string_view kSizes[] = {"5", "6", "7", "8", "9", "10", "10.95", "12", "14.4", "17.28",
                                                "20.74", "24.88"};
  static constexpr std::string_view kShapes[] = {
      "\\rmfamily", "\\bfseries", "\\itshape", "\\slshape", "\\scshape", "\\bfseries\\itshape",
      "\\bfseries\\slshape", "\\sffamily", "\\sffamily\\bfseries", "\\sffamily\\itshape", "\\ttfamily",
      "\\ttfamily\\bfseries", "\\ttfamily\\itshape"};
  for (auto size : kSizes) {
    doc += "{\\fontsize{";
    doc += size;
    doc += "}{";
    doc += size;
    doc += "}\\selectfont";
    for (auto shape : kShapes) {
      doc += " {";
      doc += shape;
      doc += " Aa}";
    }
    doc += " $x^2+\\sqrt{y}=\\frac{1}{2}$}\\par\n";
  }
  return doc + "\\end{document}\n";
}

// The fonts our own documents print with, in two halves of about the same work: the optical sizes
// of Latin Modern that their bodies take (12 pt: the built-in series and the template preview;
// 11 pt: the shipped templates and the evaluation sheets), their smaller sizes and their scripts
// (mathematics takes its digits from the text font), bold and italic where they print them, and
// the demi-bold series. fontspec itself loads the regular and bold shapes at 10 pt.
constexpr std::string_view kFirstFonts[] = {
    "{\\fontsize{12}{14}\\selectfont Aa {\\bfseries Aa} {\\itshape Aa}}{\\fontsize{17.28}{20}\\selectfont Aa}"
    "{\\fontsize{8}{9}\\selectfont Aa}{\\fontsize{7}{8}\\selectfont Aa}{\\fontsize{6}{7}\\selectfont Aa}\n",
    "{\\itshape Aa} {\\fontseries{b}\\selectfont Aa}{\\fontsize{9}{11}\\selectfont Aa {\\bfseries Aa}}"
    "{\\fontsize{5}{6}\\selectfont Aa}\n",
};

// The trusted document that gives a new teacher's shared cache its font names database, with the
// given share of kFirstFonts: a few seconds, where the whole warm-up takes ten. Until it is
// published, every compile builds the names and these fonts again in its own run folder.
std::string first_fonts_document(std::span<const std::string_view> fonts) {
  std::string doc = "\\documentclass{article}\n\\usepackage{fontspec}\n\\begin{document}\n";
  for (auto f : fonts) doc += f;
  return doc + "\\end{document}\n";
}

// The trusted document that adds fonts a run had to build to the shared cache: each loaded by name,
// the names checked by valid_font_name (no TeX text of a child reaches it).
std::string learning_document(const std::vector<std::string>& fonts) {
  std::string doc = "\\documentclass{article}\n\\usepackage{fontspec}\n\\begin{document}\n";
  for (const auto& name : fonts) {
    if (!valid_font_name(name)) continue;
    doc += "\\font\\vzpolice={file:" + name + "} at 10pt {\\vzpolice Aa}\n";
  }
  return doc + "\\end{document}\n";
}

// The mark beside the shared cache that says which warm-up document filled it: a cache filled by
// another document (an earlier version of the program) is warmed again.
fs::path warm_up_mark() { return tex_cache_folder() / "vz-polices.version"; }

// The time a trusted document may take: it runs at idle priority, so on a busy machine it gets
// only the processor time left over, and it must not be cut off for being patient.
constexpr std::chrono::minutes kTrustedDocumentTimeout{30};

// Runs one trusted document of ours in a run folder of its own, at idle priority (nobody waits for
// it: a compile that comes meanwhile goes first). Returns the run, holding what the document built,
// or nothing when it failed (logged under `what`).
std::optional<RunFolder> run_trusted_document(const LatexCompilerConfig& config, std::string_view doc,
                                              std::string_view what) {
  auto run = RunFolder::create();
  if (!run) {
    log()->warn("{} : {}", what, run.error());
    return std::nullopt;
  }
  const fs::path source = run->path() / "vz-polices.tex";
  if (auto w = util::write_file_atomic(source, doc, {.durable = false}); !w) {
    log()->warn("{} : {}", what, w.error());
    return std::nullopt;
  }
  util::ProcessSpec spec = pass_spec(config, source, run->path(), run->cache_environment(), false);
  if (config.idle_font_documents) spec.nice = 19;  // idle scheduling too (core/util/process.hpp)
  spec.poll_interval = 50ms;
  spec.timeout = std::max<std::chrono::milliseconds>(*spec.timeout, kTrustedDocumentTimeout);
  auto r = util::run_process(spec);
  if (!r || !r->success()) {
    log()->warn("{} ({})", what, r ? "compilation du document de polices echouee" : r.error());
    return std::nullopt;
  }
  return std::move(*run);
}

// Publishes what trusted runs of ours built into the shared font cache, each file replaced whole
// (publish_to_shared_cache). The caller holds the cache's lock.
bool publish_trusted_runs(std::span<const RunFolder* const> runs, std::string_view what) {
  if (auto published = publish_to_shared_cache(runs); !published) {
    log()->warn("{} : {}", what, published.error());
    return false;
  }
  return true;
}

// One trusted document run, then published.
bool run_and_publish(const LatexCompilerConfig& config, std::string_view doc, std::string_view what) {
  auto run = run_trusted_document(config, doc, what);
  if (!run) return false;
  const RunFolder* one[] = {&*run};
  return publish_trusted_runs(one, what);
}

// The names and our documents' fonts (kFirstFonts), at the compiles' own priority: a new teacher's
// next compile waits for them. On a machine with processors to spare, each half in a document of
// its own, side by side (each builds the names too); else both in one. Then published together,
// the names database last: a compile that finds the names finds all these fonts.
void publish_names_and_first_fonts(const LatexCompilerConfig& config) {
  LatexCompilerConfig first = config;
  first.idle_font_documents = false;
  constexpr std::string_view what = "Base des noms de polices non préparée : chaque compilation la construira";
  const bool side_by_side = std::thread::hardware_concurrency() >= 4;
  std::vector<std::span<const std::string_view>> shares;
  if (side_by_side)
    for (const auto& f : kFirstFonts) shares.emplace_back(&f, 1);
  else
    shares.emplace_back(kFirstFonts);
  std::vector<std::optional<RunFolder>> runs(shares.size());
  auto run = [&](std::size_t k) {
    if (auto r = run_trusted_document(first, first_fonts_document(shares[k]), what)) runs[k].emplace(std::move(*r));
  };
  std::vector<std::thread> others;
  for (std::size_t k = 1; k < shares.size(); ++k) {
    try {
      others.emplace_back(run, k);
    } catch (const std::system_error&) {
      run(k);  // no thread to be had: one after the other
    }
  }
  run(0);
  for (auto& t : others) t.join();
  std::vector<const RunFolder*> done;
  for (const auto& r : runs)
    if (r) done.push_back(&*r);
  if (!done.empty()) publish_trusted_runs(done, what);
}

// What the lock of the shared font cache is taken on (its folder made if needed).
fs::path shared_cache_lock() {
  std::error_code ec;
  const fs::path cache = tex_cache_folder();
  fs::create_directories(cache, ec);
  return cache / "font-cache";
}

util::PathLock lock_shared_cache() { return util::lock_path(shared_cache_lock()); }  // another instance may be warming it

// The fonts handed to the learning thread, not yet in the shared cache; one thread at a time runs them.
struct Learning {
  std::mutex m;
  std::condition_variable idle;
  std::set<std::string> queued;   // program + '\0' + font, waiting or being loaded
  std::set<std::string> learned;  // the same keys, loaded once in this process
  bool running = false;
  std::vector<std::pair<LatexCompilerConfig, std::vector<std::string>>> jobs;
};
Learning& learning() {
  static Learning* l = new Learning;  // never destroyed: a detached thread may outlive main
  return *l;
}

// Set at the program's exit: the background font documents still running are stopped (their child
// killed) and their threads end before the program's statics go (a thread left running would log
// into a destroyed logger).
std::atomic<bool>& font_threads_stop() {
  static std::atomic<bool>* stop = new std::atomic<bool>(false);
  return *stop;
}
void register_exit_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    util::on_program_end(end_font_threads);
    std::atexit(end_font_threads);  // a program that never calls end_program_work
  });
}

// The warm-ups of this process, by key (program and cache folder): tried once each; `done` once
// ended. `running`: the ones started in the background not yet ended.
struct WarmUps {
  std::mutex m;
  std::condition_variable changed;
  std::map<std::string, bool> done;
  int running = 0;
};
WarmUps& warm_ups() {
  static WarmUps* w = new WarmUps;  // never destroyed: a detached thread may outlive main
  return *w;
}

// The mark our warm-up document leaves beside the cache once the cache holds its fonts.
std::string warm_up_mark_text(const LatexCompilerConfig& config) {
  return std::to_string(std::hash<std::string>{}(warm_up_document(config.texmf_dir.has_value())));
}

bool has_names_database(const fs::path& names) {
  std::error_code ec;
  return fs::exists(names / "luaotfload-names.luc.gz", ec) || fs::exists(names / "luaotfload-names.lua.gz", ec);
}

std::string warm_up_key(const LatexCompilerConfig& config) {
  return program_text(config) + '\0' + shared_font_names_folder().native();
}

}  // namespace

bool font_cache_ready(const LatexCompilerConfig& config) {
  auto seen = util::read_regular_file(warm_up_mark(), 4096);
  return has_names_database(shared_font_names_folder()) && seen && *seen == warm_up_mark_text(config);
}

void warm_font_cache(const LatexCompilerConfig& config) {
  if (refused_program(config)) return;
  const std::string key = warm_up_key(config);
  auto& w = warm_ups();
  {
    std::unique_lock lk(w.m);
    if (auto it = w.done.find(key); it != w.done.end()) {
      w.changed.wait(lk, [&] { return w.done[key]; });  // another thread is warming it
      return;
    }
    w.done.emplace(key, false);
  }
  struct Ended {
    WarmUps& w;
    const std::string& key;
    ~Ended() {
      std::lock_guard lk(w.m);
      w.done[key] = true;
      w.changed.notify_all();
    }
  } ended{w, key};
  // Another instance may be warming it. A warm-up in the background gives the wait up at the
  // program's exit: a thread still waiting there would wake into a program whose statics are gone.
  util::PathLock across;
  if (config.stop) {
    auto taken = util::lock_path_unless_stopped(shared_cache_lock(), *config.stop);
    if (!taken) return;
    across = std::move(*taken);
  } else {
    across = lock_shared_cache();
  }
  // The mark names the document that filled the cache; another document (an earlier program's) or
  // no database at all warms it again.
  if (font_cache_ready(config)) return;
  log()->info("Preparation du cache des polices : {}", quoted_path(tex_cache_folder()));
  // The names and our documents' fonts first: every compile that starts once they are published
  // starts from them (RunFolder::create), as the whole warm-up then does.
  if (!has_names_database(shared_font_names_folder())) publish_names_and_first_fonts(config);
  const std::string doc = warm_up_document(config.texmf_dir.has_value());
  if (!run_and_publish(config, doc, "Cache des polices non préparé : chaque compilation cherchera ses polices"))
    return;
  if (auto m = util::write_file_atomic(warm_up_mark(), warm_up_mark_text(config)); !m)
    log()->warn("Cache des polices : marque non ecrite : {}", m.error());
  log()->info("Cache des polices prêt : {}", quoted_path(tex_cache_folder()));
}

void warm_font_cache_in_background(const LatexCompilerConfig& config) {
  if (refused_program(config)) return;  // a program that is not a lualatex never runs
  const std::string key = warm_up_key(config);
  auto& w = warm_ups();
  {
    std::lock_guard lk(w.m);
    if (w.done.contains(key)) return;
  }
  // A cache already warm (every start but the first) costs two small reads here, no thread.
  if (font_cache_ready(config)) {
    std::lock_guard lk(w.m);
    w.done.emplace(key, true);
    return;
  }
  {
    std::lock_guard lk(w.m);
    ++w.running;
  }
  // The warm-up outlives the call: it keeps no caller's stop flag (a batch's, gone with the batch),
  // only the program's exit stops it.
  LatexCompilerConfig own = config;
  own.stop = &font_threads_stop();
  register_exit_hook();
  std::thread([own = std::move(own), &w] {
    warm_font_cache(own);
    std::lock_guard lk(w.m);
    --w.running;
    w.changed.notify_all();
  }).detach();
}

void end_font_threads() {
  font_threads_stop() = true;
  // The children are killed within a poll interval; a thread stuck elsewhere is not waited for long.
  wait_for_font_warm_up(std::chrono::seconds(5));
  auto& l = learning();
  std::unique_lock lk(l.m);
  l.idle.wait_for(lk, std::chrono::seconds(5), [&] { return !l.running; });
}

bool wait_for_font_warm_up(std::chrono::milliseconds ceiling) {
  auto& w = warm_ups();
  std::unique_lock lk(w.m);
  return w.changed.wait_for(lk, ceiling, [&] { return w.running == 0; });
}

void add_fonts_to_shared_cache(const LatexCompilerConfig& config, const std::vector<std::string>& fonts) {
  std::vector<std::string> kept;
  for (const auto& f : fonts)
    if (valid_font_name(f)) kept.push_back(f);
  if (kept.empty()) return;
  util::PathLock across = lock_shared_cache();
  log()->info("Ajout de {} police(s) au cache partage", kept.size());
  run_and_publish(config, learning_document(kept), "Polices non ajoutées au cache partage");
}

void learn_fonts_later(const LatexCompilerConfig& config, const std::vector<std::string>& fonts) {
  auto& l = learning();
  std::vector<std::string> fresh;
  {
    std::lock_guard lk(l.m);
    for (const auto& f : fonts) {
      if (!valid_font_name(f)) continue;
      const std::string key = program_text(config) + '\0' + f;
      if (l.queued.contains(key) || l.learned.contains(key)) continue;
      l.queued.insert(key);
      fresh.push_back(f);
    }
    if (fresh.empty()) return;
    LatexCompilerConfig own = config;
    own.stop = &font_threads_stop();  // the learning outlives the compile and its caller's stop flag
    register_exit_hook();
    l.jobs.emplace_back(std::move(own), std::move(fresh));
    if (l.running) return;
    l.running = true;
  }
  std::thread([&l] {
    std::unique_lock lk(l.m);
    while (!l.jobs.empty()) {
      auto job = std::move(l.jobs.front());
      l.jobs.erase(l.jobs.begin());
      lk.unlock();
      add_fonts_to_shared_cache(job.first, job.second);
      lk.lock();
      for (const auto& f : job.second) {
        const std::string key = program_text(job.first) + '\0' + f;
        l.queued.erase(key);
        l.learned.insert(key);
      }
    }
    l.running = false;
    l.idle.notify_all();
  }).detach();
}

void wait_for_font_learning() {
  auto& l = learning();
  std::unique_lock lk(l.m);
  l.idle.wait(lk, [&] { return !l.running; });
}

}  // namespace vz::latex
