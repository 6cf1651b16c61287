// What each part of a compile's child set-up costs LuaLaTeX itself, on the built-in document of a
// series: the run is made step by step from bare lualatex to the compile's own child, and each step
// is timed by the child's CPU time (user + system, from the kernel's accounting of ended children:
// a loaded machine changes it far less than the wall time) and by its wall time.
//   bare       lualatex with our TEXINPUTS, the inherited environment and TeX's own caches
//   run-cache  + the run folder's private font cache over the shared one (TEXMFVAR, TEXMFCACHE)
//   limits     + the environment allowlist, the child's locale, the memory and file-size limits
//   sandbox    + the Landlock and seccomp sandbox: the compile's child exactly
//   compile    compile_latex as a whole (run folder, names copy, the pass, the log and PDF copied out)
// The kinds run in turn, one at a time, for several rounds; the medians are printed at the end.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/latex/assembly.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/font_cache.hpp"
#include "core/latex/run_folder.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/process.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

double cpu_of_children() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum class Step { Bare, RunCache, Limits, Sandbox };

// One pass of lualatex over `source` into a fresh run folder, with the parts up to `step`.
bool pass(const latex::LatexCompilerConfig& cfg, const fs::path& source, Step step) {
  auto run = latex::RunFolder::create();
  if (!run) return false;
  util::ProcessSpec spec;
  spec.program = "lualatex";
  std::optional<std::string> user;
  if (const char* v = std::getenv("TEXINPUTS")) user = v;
  spec.env = {{"TEXINPUTS", latex::texinputs_value(user, *cfg.texmf_dir)}, {"max_print_line", "10000"}};
  if (step >= Step::RunCache)
    for (auto& kv : run->cache_environment()) spec.env.push_back(kv);
  if (step >= Step::Limits) latex::limit_child(spec);
  if (step >= Step::Sandbox) {
    latex::LatexCompilerConfig reading = cfg;
    reading.read_roots.push_back(source.parent_path());
    spec.sandbox = latex::lualatex_sandbox(reading, source, run->path());
  }
  spec.args = latex::lualatex_arguments(source, run->path());
  spec.cwd = run->path();
  spec.poll_interval = std::chrono::milliseconds(10);
  auto r = util::run_process(spec);
  return r && r->success();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 6;
  char tmpl[] = "/tmp/vz-bench-child-XXXXXX";
  const fs::path base = ::mkdtemp(tmpl);
  models::QuestionSet set{"5A", "15_09_2025", {}, std::nullopt};
  for (int q = 1; q <= 3; ++q)
    set.questions.push_back({"Calculer $" + std::to_string(q + 4) + " \\times " + std::to_string(q + 3) + "$.",
                             "$" + std::to_string((q + 4) * (q + 3)) + "$", "", "Calcul", "", {}, {}, {}, {}});
  const fs::path source = base / "serie.tex";
  (void)util::write_file_atomic(source, latex::build_default_question_document(set, std::nullopt, ""));
  const auto cfg = latex::make_compiler_config(std::nullopt, fs::path(VZ_SOURCE_DIR) / "resources");
  latex::warm_font_cache(cfg);

  struct Kind {
    const char* name;
    std::function<bool()> run;
  };
  const std::vector<Kind> kinds = {
      {"bare", [&] { return pass(cfg, source, Step::Bare); }},
      {"run-cache", [&] { return pass(cfg, source, Step::RunCache); }},
      {"limits", [&] { return pass(cfg, source, Step::Limits); }},
      {"sandbox", [&] { return pass(cfg, source, Step::Sandbox); }},
      {"compile", [&] { return compile_latex(cfg, source, base, false).has_value(); }},
  };
  for (const auto& k : kinds) k.run();  // every cache warm once
  latex::wait_for_font_learning();
  std::map<std::string, std::vector<double>> cpu, wall;
  for (int i = 0; i < rounds; ++i)
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      // The order turns each round, so that no kind always follows the same one.
      const auto& k = kinds[(j + static_cast<std::size_t>(i)) % kinds.size()];
      const double c0 = cpu_of_children();
      const auto t0 = std::chrono::steady_clock::now();
      if (!k.run()) std::fprintf(stderr, "%s: the run failed\n", k.name);
      wall[k.name].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      cpu[k.name].push_back(cpu_of_children() - c0);
    }
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("lualatex child set-up, medians of %d rounds (load %.1f):\n", rounds, load[0]);
  const double bare_cpu = median(cpu["bare"]), bare_wall = median(wall["bare"]);
  for (const auto& k : kinds) {
    const double c = median(cpu[k.name]), w = median(wall[k.name]);
    std::printf("  %-10s cpu %7.1f ms (%+6.1f ms, x%.3f)   wall %7.1f ms (%+6.1f ms, x%.3f)\n", k.name, c * 1e3,
                (c - bare_cpu) * 1e3, c / bare_cpu, w * 1e3, (w - bare_wall) * 1e3, w / bare_wall);
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
