// Session assignment: plan_period_sessions for a normal period (8 weeks, 3 sessions a week, 30
// templates; target under 20 ms) and a year-long stress period (36 weeks, 5 sessions a week, 200
// templates; target under 300 ms). The counters say how much work the local search did.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/planning_engine/assignment.hpp"
#include "core/planning_engine/retention.hpp"
#include "core/util/civil_date.hpp"

namespace pe = vz::planning_engine;

namespace {

struct Period {
  std::vector<std::string> templates;
  pe::TemplateHistory history;
  std::vector<pe::Date> dates;
  pe::ThemeMap themes;
  pe::SimulationParamsDto params;
};

// Weekly sessions from Monday 1 September 2025 on the first `per_week` weekdays; templates spread
// over 6 themes, every fifth one heavier, a few available only later, half of them shown before.
Period make_period(int weeks, int per_week, int templates) {
  Period p;
  const long long first = vz::util::days_from_civil({2025, 9, 1});
  for (int w = 0; w < weeks; ++w)
    for (int d = 0; d < per_week; ++d) p.dates.push_back(vz::util::civil_from_days(first + 7 * w + d));
  const char* themes[] = {"nombres", "calcul", "geometrie", "mesures", "donnees", "algebre"};
  p.params.template_weights.emplace();
  p.params.template_available_from.emplace();
  for (int i = 0; i < templates; ++i) {
    const std::string id = std::string(themes[i % 6]) + "/modele_" + std::to_string(i) + ".sty";
    p.templates.push_back(id);
    p.themes[id] = themes[i % 6];
    if (i % 5 == 0) (*p.params.template_weights)[id] = 2.0;
    if (i % 7 == 3) (*p.params.template_available_from)[id] = "01_10_2025";
    if (i % 2 == 0) p.history[id] = vz::util::civil_from_days(first - 10 - i % 40);
  }
  return p;
}

void run(benchmark::State& state, const Period& p, pe::ScoreMode mode) {
  pe::AssignmentTrace trace;
  for (auto _ : state) {
    trace = {};
    const std::uint64_t seed = pe::assignment_seed("5A", 0, p.templates, p.params);
    auto plan = pe::assign_sessions(p.templates, p.history, p.dates, p.themes, p.params, seed, {mode, &trace});
    benchmark::DoNotOptimize(plan);
  }
  state.counters["sessions"] = static_cast<double>(p.dates.size());
  state.counters["draws"] = static_cast<double>(trace.draws);
  state.counters["scored"] = static_cast<double>(trace.evaluations);
  state.counters["kept"] = static_cast<double>(trace.accepted);
  state.counters["relaxed"] = static_cast<double>(trace.relaxed_picks);
}

void BM_NormalPeriod(benchmark::State& state) {
  static const Period p = make_period(8, 3, 30);
  run(state, p, pe::ScoreMode::Incremental);
}
void BM_NormalPeriodFullRecompute(benchmark::State& state) {
  static const Period p = make_period(8, 3, 30);
  run(state, p, pe::ScoreMode::FullRecompute);
}
void BM_StressPeriod(benchmark::State& state) {
  static const Period p = make_period(36, 5, 200);
  run(state, p, pe::ScoreMode::Incremental);
}
// Worst case of the greedy pass: three themes, but one of them only available from October, so the
// September sessions exhaust their 100 strict attempts before the relaxed one.
void BM_RelaxedPicks(benchmark::State& state) {
  static const Period p = [] {
    Period q = make_period(8, 3, 30);
    q.themes.clear();
    for (std::size_t i = 0; i < q.templates.size(); ++i) {
      q.themes[q.templates[i]] = i % 3 == 0 ? "geometrie" : (i % 3 == 1 ? "nombres" : "mesures");
      if (i % 3 == 0) (*q.params.template_available_from)[q.templates[i]] = "01_10_2025";
    }
    return q;
  }();
  run(state, p, pe::ScoreMode::Incremental);
}
void BM_StressPeriodAnalysis(benchmark::State& state) {
  static const Period p = make_period(36, 5, 200);
  static const auto plan = pe::plan_period_sessions("5A", 0, p.templates, p.history, p.dates, p.themes, p.params);
  for (auto _ : state) {
    auto a = pe::build_period_analysis("5A", 0, "Annee", p.dates.front(), p.dates.back(), plan, p.themes, p.params);
    benchmark::DoNotOptimize(a);
  }
}

}  // namespace

BENCHMARK(BM_NormalPeriod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalPeriodFullRecompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StressPeriod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelaxedPicks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StressPeriodAnalysis)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
