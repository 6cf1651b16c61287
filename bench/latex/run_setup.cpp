// What each part of a LuaLaTeX run's set-up costs, apart from LuaLaTeX itself: the run folder with
// its copy of the font names database (made alone, and made then removed as every run does), the copy
// of the database alone (and written the durable way, as the log copy was, for comparison), the
// sandbox's rules, and starting a child (/bin/true) bare, with the limits of a compile's child
// (environment allowlist, locale, memory and file-size limits), then also in its sandbox (Landlock,
// seccomp); each start's ProcessSpec is built inside the measure. What these parts cost LuaLaTeX
// itself is measured by child_parts.cpp. The shared cache is warmed once before the measures (as the
// first compile does). Last, a child started from a large process, by the runner and by a plain fork.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "core/latex/compiler.hpp"
#include "core/latex/font_cache.hpp"
#include "core/latex/run_folder.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/process.hpp"
#include "core/util/read_file.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

latex::LatexCompilerConfig& config() {
  static latex::LatexCompilerConfig c = [] {
    auto cfg = latex::make_compiler_config(std::nullopt, fs::path(VZ_SOURCE_DIR) / "resources");
    latex::warm_font_cache(cfg);
    return cfg;
  }();
  return c;
}

fs::path names_file() {
  for (const char* n : {"luaotfload-names.luc.gz", "luaotfload-names.lua.gz"})
    if (fs::exists(latex::shared_font_names_folder() / n)) return latex::shared_font_names_folder() / n;
  std::cerr << "no font names database in the shared cache\n";
  std::exit(1);
}

// The folder made (0) or made and removed again (1), as every run does.
void BM_RunFolder(benchmark::State& state) {
  config();
  std::vector<latex::RunFolder> kept;
  for (auto _ : state) {
    auto run = latex::RunFolder::create();
    if (!run) state.SkipWithError(run.error().c_str());
    if (state.range(0) == 0) {
      kept.push_back(std::move(*run));
      if (kept.size() == 50) {
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
      }
    }
  }
}
BENCHMARK(BM_RunFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The database alone: a plain copy (what a run does) against an atomic, synced write.
void BM_NamesCopy(benchmark::State& state) {
  config();
  const bool durable = state.range(0) != 0;
  auto bytes = util::read_regular_file(names_file());
  const fs::path dir = latex::runs_root() / "bench-names";
  fs::create_directories(dir);
  for (auto _ : state) {
    const fs::path to = dir / "luaotfload-names.luc.gz";
    fs::remove(to);
    auto w = util::create_file_atomic(to, *bytes, {.mode = 0600, .durable = durable});
    if (!w) state.SkipWithError(w.error().c_str());
  }
  state.counters["bytes"] = static_cast<double>(bytes->size());
  fs::remove_all(dir);
}
BENCHMARK(BM_NamesCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SandboxRules(benchmark::State& state) {
  auto run = latex::RunFolder::create();
  const fs::path source = run->path() / "x.tex";
  for (auto _ : state) benchmark::DoNotOptimize(latex::lualatex_sandbox(config(), source, run->path()));
}
BENCHMARK(BM_SandboxRules)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// /bin/true bare (0), with a compile child's limits (1: the environment allowlist, the locale, the
// memory and file-size limits, the cache variables) and also in its sandbox (2: Landlock and seccomp),
// as a compile's child is.
void BM_ChildStart(benchmark::State& state) {
  auto run = latex::RunFolder::create();
  for (auto _ : state) {
    util::ProcessSpec spec{.program = "/bin/true"};
    spec.poll_interval = std::chrono::milliseconds(1);
    if (state.range(0) >= 1) {
      spec.env = run->cache_environment();
      latex::limit_child(spec);
      spec.cwd = run->path();
    }
    if (state.range(0) >= 2) spec.sandbox = latex::lualatex_sandbox(config(), run->path() / "x.tex", run->path());
    auto r = util::run_process(spec);
    if (!r || !r->success()) state.SkipWithError("child failed");
  }
}
BENCHMARK(BM_ChildStart)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Starting /bin/true in a compile child's sandbox from a process holding 512 MB of touched memory,
// as a large program's many threads and caches are: through the runner (0), and with a plain
// fork and execve (1) for comparison, whose copy of the page tables and its tearing down at execve
// grow with the parent's memory.
void BM_ChildStartFromLargeProcess(benchmark::State& state) {
  static std::vector<char> held = [] {
    std::vector<char> v(512u << 20);
    for (std::size_t i = 0; i < v.size(); i += 4096) v[i] = 1;
    return v;
  }();
  benchmark::DoNotOptimize(held.data());
  auto run = latex::RunFolder::create();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      util::ProcessSpec spec{.program = "/bin/true"};
      spec.poll_interval = std::chrono::milliseconds(1);
      spec.env = run->cache_environment();
      latex::limit_child(spec);
      spec.cwd = run->path();
      spec.sandbox = latex::lualatex_sandbox(config(), run->path() / "x.tex", run->path());
      auto r = util::run_process(spec);
      if (!r || !r->success()) state.SkipWithError("child failed");
    } else {
      const pid_t pid = ::fork();
      if (pid == 0) {
        char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execv("/bin/true", argv);
        ::_exit(127);
      }
      int status = 0;
      if (pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0) state.SkipWithError("child failed");
    }
  }
}
BENCHMARK(BM_ChildStartFromLargeProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
