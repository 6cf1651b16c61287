// The batch compilation of a 20-session period with real LuaLaTeX: four runs at once (the
// program's setting) against one at a time, through the same worker. The speed-up (target: at
// least 3.6 on a machine with 4 cores or more) is printed at the end with the core count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/commands/planning/batch/compilation.hpp"
#include "core/util/atomic_file.hpp"

namespace fs = std::filesystem;
using namespace vz::planning_batch;

namespace {

constexpr int kSessions = 20;

struct Period {
  fs::path base;
  Period() {
    base = fs::temp_directory_path() / ("vz-bench-batch-" + std::to_string(::getpid()));
    fs::create_directories(base / "5eme" / "database");
    nlohmann::json db = nlohmann::json::object();
    for (int i = 0; i < kSessions; ++i) {
      const std::string day = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
      nlohmann::json questions;
      for (int q = 1; q <= 3; ++q)
        questions["question" + std::to_string(q)] = {
            {"theme", "Calcul"}, {"enonce", "Calculer $" + std::to_string(i + q) + " \\times " + std::to_string(q + 3) + "$."},
            {"reponse", "$" + std::to_string((i + q) * (q + 3)) + "$"}, {"details", ""}, {"prompt", "template:c.sty"}};
      db["ZR_" + day + "_09_2025_5A"] = {{"classe", "5A"}, {"date", day + "_09_2025"}, {"questions", questions}};
    }
    (void)vz::util::write_file_atomic(base / "5eme" / "database" / "database_2025_09.json", db.dump(2));
  }
  ~Period() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  BatchCompileContext context(unsigned permits) const {
    BatchCompileContext c;
    c.database_folder = base / "5eme" / "database";
    c.set_class_name = "5A";
    c.class_folder = base / "5eme";
    c.class_level = "5eme";
    c.class_id = "5A";
    c.period_start = {2025, 9, 1};
    c.period_end = {2025, 9, 30};
    c.force = true;
    c.latex = vz::latex::make_compiler_config(std::nullopt, fs::path(VZ_SOURCE_DIR) / "resources", kBatchCompileTimeout);
    c.latex.read_roots.push_back(base);
    c.permits = permits;
    c.emit = [](const std::string& name, const nlohmann::json& p) {
      if (name == "batch-complete" && p["compiled"] != kSessions) std::fprintf(stderr, "batch: %s\n", p.dump().c_str());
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (seconds().count(1) && seconds().count(4))
    std::printf("speed-up with 4 permits: %.2f (one at a time %.2f s, four at once %.2f s, %u cores)\n",
                seconds()[1] / seconds()[4], seconds()[1], seconds()[4], std::thread::hardware_concurrency());
  return 0;
}
