// The progression simulation of a year-long basket (one class, five sessions a week all year: 217
// sessions, 200 templates in ten theme folders), as the progression screen asks for it after every basket edit:
//   engine: simulate_progression_batch, the analysis records (the anchor);
//   answer: the same call through the command table, up to the reply text the page receives (the
//           whole analysis, curves:1, and the pane's form without each template's points, curves:0);
//   window script: that reply as the script the native window evaluates.
// Target for the answer: under 80 ms. The answer's size is printed with it; CPU time counts every
// thread (the command runs on the serial worker), the figure to read on a loaded machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <utility>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/commands/planning/batch/batch.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/shell/bridge.hpp"
#include "core/planning_engine/retention_document.hpp"
#include "core/util/atomic_file.hpp"

void vz_register_planning_batch(vz::dispatch::Registry&);

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Basket {
  fs::path base, templates;
  Basket() {
    const fs::path root = fs::temp_directory_path() / ("vz-bench-simulation-" + std::to_string(::getpid()));
    base = root / "base";
    templates = root / "templates";
    json ids = json::array();
    for (int t = 0; t < 200; ++t) {
      const std::string rel = "Theme_" + std::to_string(t % 10) + "/modele_" + std::to_string(t) + ".sty";
      write(templates / rel, "%version 1 - Court\n\\def\\a{1}\n");
      ids.push_back(rel);
    }
    // Five sessions a week from 1 September to 30 June, without the holidays of zone A.
    json schedule = json::array();
    for (const char* d : {"lundi", "mardi", "mercredi", "jeudi", "vendredi"}) schedule.push_back({{"day", d}, {"slot", 1}});
    json planning = {
        {"version", 2},
        {"classes",
         {{"6A",
           {{"label", "6eme A"}, {"level", "6eme"}, {"schedule", schedule},
            {"validity", {{"start", "01_09_2025"}, {"end", "30_06_2026"}}}, {"progression_id", "p"}}}}},
        {"reuse_rules", json::array()},
        {"progressions",
         {{"p",
           {{"id", "p"}, {"class_id", "6A"}, {"zone", "A"}, {"school_year", "2025-2026"},
            {"periods", json::array({{{"label", "Annee"}, {"start", "01_09_2025"}, {"end", "30_06_2026"},
                                      {"template_ids", ids}, {"target_sessions", 198}, {"enabled", true}}})}}}}}};
    write(base / "planning.json", planning.dump(2));
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    if (!vz::util::write_file_atomic(p, text)) std::abort();
  }
  ~Basket() {
    std::error_code ec;
    fs::remove_all(base.parent_path(), ec);
  }
};

Basket& basket() {
  static Basket b;
  return b;
}

void BM_SimulationEngine(benchmark::State& state) {
  std::size_t sessions = 0;
  basket();  // written once, outside the measure
  for (auto _ : state) {
    auto a = vz::planning_batch::simulate_progression_batch(basket().base.string(), "6A", 0, std::nullopt,
                                                            basket().templates.string());
    if (!a) {
      std::fprintf(stderr, "%s\n", a.error().c_str());
      std::abort();
    }
    sessions = a->total_sessions;
    benchmark::DoNotOptimize(a);
  }
  state.counters["sessions"] = static_cast<double>(sessions);
}
BENCHMARK(BM_SimulationEngine)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// `state.range(0)`: 1 for the whole analysis (the simulation dialog), 0 for the progression pane's
// form (`curves: false`, without each template's points).
void BM_SimulationAnswer(benchmark::State& state) {
  static vz::dispatch::Registry registry = [] {
    vz::dispatch::Registry r;
    vz_register_planning_batch(r);
    return r;
  }();
  vz::base::AppHandle app{vz::base::AppHandle::Options{}};
  json args = {{"generatedBase", basket().base.string()}, {"classId", "6A"}, {"periodIndex", 0},
               {"templatesFolder", basket().templates.string()}};
  if (state.range(0) == 0) args["curves"] = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::promise<vz::dispatch::Answer> done;
    auto f = done.get_future();
    vz::dispatch::Call call{"simulate_progression_batch", vz::dispatch::Payload{args},
                            [&done](vz::dispatch::Answer a) { done.set_value(std::move(a)); }};
    if (!vz::dispatch::invoke_handler(std::move(call), app, registry)) std::abort();
    auto a = f.get();
    if (!a.ok) std::abort();
    const std::string reply = vz::shell::Bridge::reply_text(json(1), std::move(a));
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SimulationAnswer)->ArgName("curves")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The native window's share: the reply text as the script that hands it to the page.
void BM_SimulationWindowScript(benchmark::State& state) {
  auto a = vz::planning_batch::simulate_progression_batch(basket().base.string(), "6A", 0, std::nullopt,
                                                          basket().templates.string());
  if (!a) std::abort();
  const std::string reply = vz::shell::Bridge::reply_text(
      json(1), vz::dispatch::Answer::success_text(vz::planning_engine::retention_compact_text(*a)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string script = vz::shell::Bridge::receive_script(reply);
    bytes = script.size();
    benchmark::DoNotOptimize(script);
  }
  state.counters["script_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SimulationWindowScript)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
