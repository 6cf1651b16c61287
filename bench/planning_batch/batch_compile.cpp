// The batch compilation of a 20-session period with real LuaLaTeX: four runs at once (the
// program's setting) against one at a time, through the same worker. The speed-up (target: at
// least 3.6 on a machine with 4 cores or more) is printed at the end with the core count.
// Then the batch with 4 permits (compression off, then on) against 4 bare lualatex run in parallel on
// the same 20 .tex files, pairs alternating in one run (target: at most 1.08 times the bare runs). Beside
// the wall times, the CPU time of each side (the program's threads and every child, from the kernel's
// accounting) is printed: on a loaded machine it moves far less than the wall time.
// With compression, the batch's time ends at "batch-complete" (the return of the worker), which comes
// once the sessions' compressions, run beside the LuaLaTeX runs, have ended: every PDF is final.
// Last, periods of 5, 19 and 33 sessions until every PDF is final, compression on and off, each against
// four bare lualatex in the same rounds, with the median of the rounds' own ratios (target with
// compression on: at most 1.15) and the PDFs each run wrote compressed. Each side's load is printed
// beside it: the machine's runnable tasks and busy cores, sampled while that side ran (these
// include the side's own LuaLaTeX runs; bench/batch_under_load.sh runs the 20 sessions with busy
// loops it starts itself, VZ_BENCH_BUSY_LOOPS of them), with each round's ratio and the time from
// the last PDF copied to "batch-complete"; VZ_BENCH_ROUNDS sets the rounds (4).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/commands/planning/batch/compilation.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/process.hpp"

namespace fs = std::filesystem;
using namespace vz::planning_batch;

namespace {

constexpr int kSessions = 20;

// The "compressed" of the last "batch-complete" (-1: none given).
int& last_compressed() {
  static int n = -1;
  return n;
}

// When the last "batch-progress" came (the last session's PDF copied), and from then to the
// "batch-complete" of the same batch: what its compressions add after its LuaLaTeX runs.
std::mutex& last_progress_lock() {
  static std::mutex m;
  return m;
}
std::chrono::steady_clock::time_point& last_progress() {
  static std::chrono::steady_clock::time_point t;
  return t;
}
double& last_tail() {
  static double s = 0;
  return s;
}

struct Period {
  fs::path base;
  int sessions;
  // `sessions` days from the 1st of September 2025 on (past the 30th, October: one date per day).
  explicit Period(int n = kSessions) : sessions(n) {
    base = fs::temp_directory_path() / ("vz-bench-batch-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    fs::create_directories(base / "5eme" / "database");
    nlohmann::json db = nlohmann::json::object();
    for (int i = 0; i < n; ++i) {
      const int d = i % 30 + 1, month = 9 + i / 30;
      const std::string day = (d < 10 ? "0" : "") + std::to_string(d) + "_" + (month < 10 ? "0" : "") + std::to_string(month);
      nlohmann::json questions;
      for (int q = 1; q <= 3; ++q)
        questions["question" + std::to_string(q)] = {
            {"theme", "Calcul"}, {"enonce", "Calculer $" + std::to_string(i + q) + " \\times " + std::to_string(q + 3) + "$."},
            {"reponse", "$" + std::to_string((i + q) * (q + 3)) + "$"}, {"details", ""}, {"prompt", "template:c.sty"}};
      db["ZR_" + day + "_2025_5A"] = {{"classe", "5A"}, {"date", day + "_2025"}, {"questions", questions}};
    }
    (void)vz::util::write_file_atomic(base / "5eme" / "database" / "database_2025_09.json", db.dump(2));
  }
  ~Period() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  BatchCompileContext context(unsigned permits, bool compress = false) const {
    BatchCompileContext c;
    c.database_folder = base / "5eme" / "database";
    c.set_class_name = "5A";
    c.class_folder = base / "5eme";
    c.class_level = "5eme";
    c.class_id = "5A";
    c.period_start = {2025, 9, 1};
    c.period_end = {2025, 12, 31};
    c.force = true;
    c.latex = vz::latex::make_compiler_config(std::nullopt, fs::path(VZ_SOURCE_DIR) / "resources", kBatchCompileTimeout);
    c.latex.read_roots.push_back(base);
    c.permits = permits;
    if (compress)
      if (auto gs = vz::latex::find_ghostscript(std::nullopt)) c.ghostscript = *gs;
    c.emit = [n = sessions](const std::string& name, const nlohmann::json& p) {
      const auto now = std::chrono::steady_clock::now();
      if (name == "batch-progress") {
        std::lock_guard lock(last_progress_lock());
        last_progress() = now;
      }
      if (name != "batch-complete") return;
      if (p["compiled"] != n) std::fprintf(stderr, "batch: %s\n", p.dump().c_str());
      last_compressed() = p.value("compressed", -1);
      std::lock_guard lock(last_progress_lock());
      last_tail() = std::chrono::duration<double>(now - last_progress()).count();
    };
    return c;
  }
};

Period& period() {
  static Period p;
  return p;
}

std::map<unsigned, double>& seconds() {
  static std::map<unsigned, double> s;
  return s;
}

void BM_Batch(benchmark::State& state) {
  const auto permits = static_cast<unsigned>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    batch_running().store(true);
    run_progression_compile_batch(period().context(permits));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  seconds()[permits] = total / static_cast<double>(state.iterations());
  state.counters["sessions"] = kSessions;
}
BENCHMARK(BM_Batch)->Arg(1)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The .tex files the batch wrote (one per session).
std::vector<fs::path> period_sources(const Period& p = period()) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(p.base))
    if (e.path().extension() == ".tex") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Four bare lualatex at a time over the files, into a scratch folder, with our TEXINPUTS.
void bare_batch(const std::vector<fs::path>& sources, const Period& p = period()) {
  const fs::path out = p.base / "bare";
  fs::create_directories(out);
  const auto cfg = vz::latex::make_compiler_config(std::nullopt, fs::path(VZ_SOURCE_DIR) / "resources");
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> runners;
  for (int t = 0; t < 4; ++t)
    runners.emplace_back([&] {
      for (std::size_t i; (i = next++) < sources.size();) {
        vz::util::ProcessSpec spec;
        spec.program = "lualatex";
        spec.args = vz::latex::lualatex_arguments(sources[i], out);
        spec.env = {{"TEXINPUTS", vz::latex::texinputs_value(std::nullopt, *cfg.texmf_dir)}, {"max_print_line", "10000"}};
        spec.poll_interval = std::chrono::milliseconds(1);
        auto r = vz::util::run_process(spec);
        if (!r || !r->success()) std::fprintf(stderr, "bare lualatex failed: %s\n", sources[i].c_str());
      }
    });
  for (auto& r : runners) r.join();
}

struct Sides {
  std::vector<double> batch, bare, batch_cpu, bare_cpu;
};
std::map<bool, Sides>& against_bare() {
  static std::map<bool, Sides> m;
  return m;
}

// Seconds of CPU of this process's threads and of its ended children.
double cpu_seconds() {
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

// The machine's load while a side runs: every 200 ms, the runnable tasks (/proc/stat's
// procs_running, the sampler's own thread left out) and the busy cores since the last sample.
struct Load {
  double runnable = 0, busy_cores = 0;
};

class LoadSampler {
 public:
  LoadSampler() : thread_([this] { sample(); }) {}
  ~LoadSampler() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Load mean() const {
    std::lock_guard lock(m_);
    Load l;
    if (samples_ == 0) return l;
    l.runnable = runnable_ / samples_;
    l.busy_cores = busy_ / samples_;
    return l;
  }

 private:
  struct Stat {
    double busy = 0, total = 0, running = 0;
  };
  static Stat read_stat() {
    std::ifstream in("/proc/stat");
    Stat s;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "cpu") {
        double v[8] = {};
        for (double& x : v) words >> x;
        const double idle = v[3] + v[4];
        for (double x : v) s.total += x;
        s.busy = s.total - idle;
      } else if (key == "procs_running") {
        words >> s.running;
      }
    }
    return s;
  }
  void sample() {
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    Stat last = read_stat();
    std::unique_lock lock(m_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return done_; })) {
      const Stat now = read_stat();
      if (now.total > last.total) {
        runnable_ += std::max(0.0, now.running - 1);
        busy_ += cores * (now.busy - last.busy) / (now.total - last.total);
        ++samples_;
      }
      last = now;
    }
  }
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  double runnable_ = 0, busy_ = 0;
  int samples_ = 0;
  std::thread thread_;
};

void BM_BatchVsBareLualatex(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  batch_running().store(true);
  run_progression_compile_batch(period().context(4, compress));  // writes the .tex files, warms the caches
  vz::latex::wait_for_deferred_compressions();
  const auto sources = period_sources();
  auto& sides = against_bare()[compress];
  bool batch_first = true;
  auto run_batch = [&] {
    batch_running().store(true);
    run_progression_compile_batch(period().context(4, compress));
  };
  auto run_bare = [&] { bare_batch(sources); };
  auto measure = [&state](auto&& f, std::vector<double>& wall, std::vector<double>& cpu) {
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    vz::latex::wait_for_deferred_compressions();
    state.ResumeTiming();
    cpu.push_back(cpu_seconds() - c0);
  };
  for (auto _ : state) {
    if (batch_first) {
      measure(run_batch, sides.batch, sides.batch_cpu);
      measure(run_bare, sides.bare, sides.bare_cpu);
    } else {
      measure(run_bare, sides.bare, sides.bare_cpu);
      measure(run_batch, sides.batch, sides.batch_cpu);
    }
    batch_first = !batch_first;
  }
  state.counters["batch_s"] = median(sides.batch);
  state.counters["bare_s"] = median(sides.bare);
  state.counters["files"] = static_cast<double>(sources.size());
}
BENCHMARK(BM_BatchVsBareLualatex)->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The batch until every PDF is final, with compression on ("batch-complete" comes once the sessions'
// compressions, run beside the LuaLaTeX runs, have ended) and with compression off, against four bare
// lualatex on the same .tex files, for 5, 19 and 33 sessions. Each round runs the three sides back to
// back, the order turning from one round to the next (on, off, bare / off, bare, on / bare, on, off),
// and each side's ratio is the median of its rounds' own ratios to that round's bare run. The
// compressions keep their journal as the program does (keep_compressions_in at start-up). Beside the
// wall times, the CPU time of each side (this process's threads and every child it waited for).
struct FinalSides {
  std::vector<double> on, off, bare, on_cpu, off_cpu, bare_cpu;
  std::vector<int> compressed;
  std::vector<double> on_tail, off_tail;
  std::vector<Load> on_load, off_load, bare_load;
};
std::map<int, FinalSides>& until_final() {
  static std::map<int, FinalSides> m;
  return m;
}

fs::path journal_folder() { return fs::temp_directory_path() / ("vz-bench-batch-journal-" + std::to_string(::getpid())); }

void keep_journal_as_the_program_does() {
  static const bool kept = [] {
    vz::latex::keep_compressions_in(journal_folder() / "compressions.json");
    return true;
  }();
  (void)kept;
}

void BM_BatchUntilEveryPdfFinalVsBare(benchmark::State& state) {
  keep_journal_as_the_program_does();
  const int n = static_cast<int>(state.range(0));
  Period p(n);
  batch_running().store(true);
  run_progression_compile_batch(p.context(4, true));  // writes the .tex files, warms the caches
  vz::latex::wait_for_deferred_compressions();
  const auto sources = period_sources(p);
  auto& sides = until_final()[n];
  auto measured = [](auto&& f, std::vector<double>& wall, std::vector<double>& cpu, std::vector<Load>& load) {
    LoadSampler sampler;
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back(cpu_seconds() - c0);
    load.push_back(sampler.mean());
  };
  auto batch = [&](bool compress) {
    batch_running().store(true);
    run_progression_compile_batch(p.context(4, compress));
    vz::latex::wait_for_deferred_compressions();  // returns at once: the batch waited for its own
  };
  const std::function<void()> steps[3] = {
      [&] {
        measured([&] { batch(true); }, sides.on, sides.on_cpu, sides.on_load);
        sides.compressed.push_back(last_compressed());
        sides.on_tail.push_back(last_tail());
      },
      [&] {
        measured([&] { batch(false); }, sides.off, sides.off_cpu, sides.off_load);
        sides.off_tail.push_back(last_tail());
      },
      [&] { measured([&] { bare_batch(sources, p); }, sides.bare, sides.bare_cpu, sides.bare_load); },
  };
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 3; ++k) steps[(round + k) % 3]();
    ++round;
  }
  state.counters["on_s"] = median(sides.on);
  state.counters["off_s"] = median(sides.off);
  state.counters["bare_s"] = median(sides.bare);
}
// Rounds: VZ_BENCH_ROUNDS (4 when unset).
int until_final_rounds() {
  const char* v = std::getenv("VZ_BENCH_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 4;
}
BENCHMARK(BM_BatchUntilEveryPdfFinalVsBare)->Arg(5)->Arg(19)->Arg(20)->Arg(33)->Iterations(until_final_rounds())->Unit(benchmark::kMillisecond)->UseRealTime();

// "runnable r, busy b cores": the medians of a side's rounds.
std::string load_text(const std::vector<Load>& loads) {
  std::vector<double> r, b;
  for (const Load& l : loads) {
    r.push_back(l.runnable);
    b.push_back(l.busy_cores);
  }
  char text[64];
  std::snprintf(text, sizeof text, "runnable %.1f, busy %.1f cores", median(r), median(b));
  return text;
}

// Each round's ratio, in the rounds' order: "1.02,0.98,...".
std::string ratios_text(const std::vector<double>& measured, const std::vector<double>& bare) {
  std::string out;
  for (std::size_t k = 0; k < measured.size() && k < bare.size(); ++k) {
    char one[16];
    std::snprintf(one, sizeof one, "%s%.2f", out.empty() ? "" : ",", measured[k] / bare[k]);
    out += one;
  }
  return out;
}

double median_of_pairs(const std::vector<double>& measured, const std::vector<double>& bare) {
  std::vector<double> ratios;
  for (std::size_t k = 0; k < measured.size() && k < bare.size(); ++k) ratios.push_back(measured[k] / bare[k]);
  return median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (seconds().count(1) && seconds().count(4))
    std::printf("speed-up with 4 permits: %.2f (one at a time %.2f s, four at once %.2f s, %u cores)\n",
                seconds()[1] / seconds()[4], seconds()[1], seconds()[4], std::thread::hardware_concurrency());
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  for (const auto& [compress, sides] : against_bare()) {
    const double b = median(sides.batch), r = median(sides.bare);
    const double bc = median(sides.batch_cpu), rc = median(sides.bare_cpu);
    std::printf("batch with 4 permits, compression %s: %.2f s, 4 bare lualatex %.2f s (medians of %zu alternating pairs, "
                "load %.1f), ratio %.3f (target <= 1.08); cpu %.2f s against %.2f s, ratio %.3f\n",
                compress ? "on" : "off", b, r, sides.batch.size(), load[0], b / r, bc, rc, bc / rc);
  }
  const char* loops = std::getenv("VZ_BENCH_BUSY_LOOPS");
  for (const auto& [n, sides] : until_final()) {
    std::string counts;
    for (int c : sides.compressed) counts += (counts.empty() ? "" : ",") + std::to_string(c);
    std::printf("batch of %d sessions until every PDF is final, %zu rounds, load %.1f%s%s (%u cores): 4 bare lualatex %.2f s "
                "(cpu %.2f s; %s); compression on %.2f s (cpu %.2f s; %s), median of the rounds' ratios %.3f (target <= "
                "1.15; rounds %s; last PDF copied to batch-complete %.2f s), PDFs compressed per run: %s; compression off %.2f s (cpu %.2f s; %s), median ratio %.3f "
                "(rounds %s; last PDF copied to batch-complete %.2f s)\n",
                n, sides.bare.size(), load[0], loops ? ", busy loops " : "", loops ? loops : "",
                std::thread::hardware_concurrency(), median(sides.bare), median(sides.bare_cpu),
                load_text(sides.bare_load).c_str(), median(sides.on), median(sides.on_cpu), load_text(sides.on_load).c_str(),
                median_of_pairs(sides.on, sides.bare), ratios_text(sides.on, sides.bare).c_str(), median(sides.on_tail),
                counts.c_str(), median(sides.off), median(sides.off_cpu), load_text(sides.off_load).c_str(),
                median_of_pairs(sides.off, sides.bare), ratios_text(sides.off, sides.bare).c_str(), median(sides.off_tail));
  }
  std::error_code ec;
  fs::remove_all(journal_folder(), ec);
  return 0;
}
