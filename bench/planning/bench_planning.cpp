// The planning and dashboard views on a teacher's workspace (bench/fixtures: 10 classes in four
// level folders, 4 weekly slots, every month file full, about 20 MB a school year), on one school
// year and on three (argument 1 or 3: the earlier years' month files lie beside the current ones).
//   view/<name>/<years>:       each view the screens call, warm (the files unchanged since the last
//                              call, what the view keeps of them kept) and cold (every month file
//                              changed since the last call, so each one is read again); targets 30 ms
//                              warm, 150 ms cold. The dashboard's statistics and a level's also on six
//                              school years (argument 6), target 30 ms warm; the generator's history
//                              of a class (list_class_history) too, target 20 ms warm. Medians of 5 runs.
//   per_session_reads:         the counts of get_planning_status made the old way, one month-file read
//                              per session check (the figure to compare with)
//   dashboard_screen_calls:    every call of the dashboard's first load through the command table
//   pairs/<command>/<years>:   a command as the page calls it (through the command table, its JSON
//                              arguments read and its answer written to text), warm, in alternating
//                              pairs with its bare anchor in the same run: target_ms and anchor_ms are
//                              medians of the wall time (target_cpu_ms, anchor_cpu_ms: of the process's
//                              CPU time), ratio the median of the pairs' own ratios (wall), load the
//                              load average.
//                              get_planning_status (target 15 ms) against the core function alone;
//                              get_recent_series (10 ms) against a bare read of the month files it
//                              answers from (the newest of each level folder); get_dashboard_stats
//                              (30 ms) against listing the database folders and looking at each
//                              month file's identity (what any warm view of them must do).
//                              get_planning_status also against looking at the school year's month
//                              files and reading the planning (pairs/get_planning_status_vs_look);
//                              before timing it, its warm answer is checked against a cold one,
//                              byte for byte, around a change of a month file.
//                              list_class_history (target 20 ms at six school years) against the
//                              month-by-month list_available_dates chain the page made before.
//   calls/get_planning_status/N: N warm page calls, for `strace -c -f` (0 and 100: the kernel calls
//                              of one call).
//   anchor_raw_read, anchor_nlohmann_parse, strict_read_month_files, read_month_files: the month
//                              files read raw, parsed by nlohmann::json, read into records by the strict
//                              reader (as before) and by read_monthly_database (one pass)
// The month files stay in the page cache: what is measured is reading and parsing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <functional>
#include <future>

#include "app/commands/planning/planning.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "bench/fixtures/year_fixture.hpp"
#include "core/json/record.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/atomic_file.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/util/read_file.hpp"

void vz_register_planning(vz::dispatch::Registry&);
void vz_register_evaluation_analysis(vz::dispatch::Registry&);
void vz_register_questions(vz::dispatch::Registry&);
void vz_register_evaluation(vz::dispatch::Registry&);

namespace {

namespace fs = std::filesystem;
namespace models = vz::models;
using nlohmann::json;

struct Year {
  fs::path root;
  vz::bench::YearFixture written;
  explicit Year(int years) {
    std::string tmpl = (fs::temp_directory_path() / "vz-bench-planning-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    written = vz::bench::write_year_fixture(root, years);
  }
  ~Year() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The workspace of 1 or 3 school years, written once.
Year& year(int years = 1) {
  static std::map<int, std::unique_ptr<Year>> made;
  auto& y = made[years];
  if (!y) y = std::make_unique<Year>(years);
  return *y;
}

std::vector<fs::path> month_files(int years);
json screen_call(vz::base::AppHandle& app, const std::string& name, json args);
vz::base::AppHandle& screen_app() {
  static auto* app = new vz::base::AppHandle{vz::base::AppHandle::Options{}};
  return *app;
}

// The views the screens call, each on the generated base (the dashboard's through the command
// table, as the front end calls them).
struct View {
  const char* name;
  void (*run)(const std::string& base);
};
template <class R>
void must(const R& r) {
  if (!r) std::abort();
  benchmark::DoNotOptimize(r);
}
const View kViews[] = {
    {"get_planning_status", [](const std::string& b) { must(vz::planning::get_planning_status(b)); }},
    {"get_class_planning_status", [](const std::string& b) { must(vz::planning::get_class_planning_status(b, "6C")); }},
    {"get_class_sessions_by_period",
     [](const std::string& b) { must(vz::planning::get_class_sessions_by_period(b, "6A")); }},
    {"get_class_session_details", [](const std::string& b) { must(vz::planning::get_class_session_details(b, "6A")); }},
    {"count_period_sessions", [](const std::string& b) { must(vz::planning::count_period_sessions(b, "6A", 4)); }},
    {"get_dashboard_stats",
     [](const std::string& b) { benchmark::DoNotOptimize(screen_call(screen_app(), "get_dashboard_stats", {{"generatedBase", b}})); }},
    {"list_class_history",
     [](const std::string& b) {
       benchmark::DoNotOptimize(screen_call(screen_app(), "list_class_history", {{"generatedBase", b}, {"classe", "6A"}}));
     }},
    {"get_level_stats",
     [](const std::string& b) {
       benchmark::DoNotOptimize(
           screen_call(screen_app(), "get_level_stats", {{"generatedBase", b}, {"levelId", "6eme"}}));
     }},
};

// Warm: the files as the last call left them. Cold: every month file changed since the last call.
void run_view(benchmark::State& state, const View* view, bool cold) {
  Year& y = year(static_cast<int>(state.range(0)));
  const std::string base = y.root.string();
  const auto files = month_files(static_cast<int>(state.range(0)));
  view->run(base);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      for (const auto& f : files) models::forget_month_file(f);
      state.ResumeTiming();
    }
    view->run(base);
  }
  state.counters["month_MB"] = static_cast<double>(y.written.month_bytes) / 1e6;
}

const bool kViewsRegistered = [] {
  for (const View& v : kViews)
    for (bool cold : {false, true}) {
      auto* b = benchmark::RegisterBenchmark((std::string("view/") + v.name + (cold ? "/cold" : "/warm")).c_str(),
                                             run_view, &v, cold);
      b->Arg(1)->Arg(3);
      // The statistics screen counts every school year of the workspace: six as well.
      if (std::string_view(v.name) == "get_dashboard_stats" || std::string_view(v.name) == "get_level_stats" ||
          std::string_view(v.name) == "list_class_history")
        b->Arg(6);
      b->Unit(benchmark::kMillisecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true)
          ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    }
  return true;
}();

// The counts of get_planning_status made with one file read per session check.
void BM_PlanningStatusPerSessionReads(benchmark::State& state) {
  const fs::path base = year(static_cast<int>(state.range(0))).root;
  auto cfg = models::load_planning_file(base / "planning.json");
  if (!cfg) std::abort();
  for (auto _ : state) {
    std::uint32_t done = 0;
    for (const auto& [id, cls] : cfg->classes) {
      auto sessions = models::enumerate_class_sessions(cls, *models::parse_session_date(cls.validity.start),
                                                       *models::parse_session_date(cls.validity.end));
      for (const auto& s : sessions) {
        if (models::is_session_generated(base, cls.level, s.date, models::ClassSets::of(id, cls))) {
          ++done;
          continue;
        }
        for (const auto& r : cfg->reuse_rules)
          if (r.target_class == id && r.target_day == s.day && r.target_slot == s.slot) {
            auto src = cfg->classes.find(r.source_class);
            if (models::is_session_generated(base, src != cfg->classes.end() ? src->second.level : r.source_class, s.date,
                                             src != cfg->classes.end() ? models::ClassSets::of(r.source_class, src->second)
                                                                       : models::ClassSets::named(r.source_class, r.source_class)))
              ++done;
            break;
          }
      }
    }
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_PlanningStatusPerSessionReads)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Anchors: the same month files read raw, and parsed by nlohmann::json alone.
std::vector<fs::path> month_files(int years) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(year(years).root))
    if (e.is_regular_file() && e.path().parent_path().filename() == "database") out.push_back(e.path());
  return out;
}
void BM_AnchorRawRead(benchmark::State& state) {
  const auto files = month_files(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const auto& f : files) {
      auto text = vz::util::read_regular_file(f);
      benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_AnchorRawRead)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
void BM_AnchorNlohmannParse(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& f : month_files(static_cast<int>(state.range(0)))) texts.push_back(*vz::util::read_regular_file(f));
  for (auto _ : state)
    for (const auto& t : texts) {
      auto v = json::parse(t);
      benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_AnchorNlohmannParse)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
// The month-file records from the same texts: by the strict reader (a tree, then the records: how
// every file was read before), and as the program reads them now (one pass into the records).
template <bool kStrict>
void BM_ReadMonthFiles(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& f : month_files(static_cast<int>(state.range(0)))) texts.push_back(*vz::util::read_regular_file(f));
  for (auto _ : state)
    for (const auto& t : texts) {
      auto db = kStrict ? vz::json::read_text_as<models::MonthlyDatabase>(t) : models::read_monthly_database(t);
      if (!db) std::abort();
      benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_ReadMonthFiles<true>)->Name("strict_read_month_files")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMonthFiles<false>)->Name("read_month_files")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// One front-end call through the command table (synchronous ones wait on the serial worker).
vz::dispatch::Registry& screen_registry() {
  static vz::dispatch::Registry* r = [] {
    auto* reg = new vz::dispatch::Registry;
    vz_register_planning(*reg);
    vz_register_evaluation_analysis(*reg);
    vz_register_questions(*reg);
    vz_register_evaluation(*reg);
    return reg;
  }();
  return *r;
}
json screen_call(vz::base::AppHandle& app, const std::string& name, json args) {
  std::promise<vz::dispatch::Answer> done;
  auto f = done.get_future();
  vz::dispatch::Call call{name, vz::dispatch::Payload{std::move(args)},
                          [&done](vz::dispatch::Answer a) { done.set_value(std::move(a)); }};
  if (!vz::dispatch::invoke_handler(std::move(call), app, screen_registry())) std::abort();
  auto a = f.get();
  if (!a.ok) std::abort();
  return json(a.value);
}

// Every call of the dashboard screen's first load, answered one after the other as the serial
// worker answers them (the templates list aside: it reads no month file).
void BM_DashboardScreenCalls(benchmark::State& state) {
  auto& app = screen_app();
  const std::string base = year(static_cast<int>(state.range(0))).root.string();
  std::size_t calls = 0;
  for (auto _ : state) {
    calls = 0;
    auto stats = screen_call(app, "get_dashboard_stats", {{"generatedBase", base}});
    ++calls;
    if (!stats.contains("levelStats"))
      for (const auto& l : stats["levels"]) {
        screen_call(app, "get_level_stats", {{"generatedBase", base}, {"levelId", l["levelId"]}});
        ++calls;
      }
    screen_call(app, "list_evaluations", {{"generatedBase", base}});
    screen_call(app, "load_planning_config", {{"generatedBase", base}});
    calls += 2;
    for (const char* c : {"6A", "6B", "6C", "5A", "5B", "5C", "4A", "4B", "3A", "3B"}) {
      screen_call(app, "list_available_dates", {{"generatedBase", base}, {"classe", c}});
      ++calls;
    }
  }
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_DashboardScreenCalls)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The dashboard's recent series of every class of the planning: the date listing walked year by
// year and month by month until five dates are found (one call per step), against the one call.
void BM_RecentSeriesByListing(benchmark::State& state) {
  auto& app = screen_app();
  const std::string base = year(static_cast<int>(state.range(0))).root.string();
  std::size_t calls = 0;
  for (auto _ : state) {
    calls = 0;
    for (const char* c : {"6A", "6B", "6C", "5A", "5B", "5C", "4A", "4B", "3A", "3B"}) {
      auto list = [&](json extra) {
        extra["generatedBase"] = base;
        extra["classe"] = c;
        ++calls;
        return screen_call(app, "list_available_dates", std::move(extra));
      };
      std::size_t found = 0;
      auto years = list(json::object());
      for (auto y = years["items"].begin(); y != years["items"].end() && found < 5; ++y) {
        auto months = list({{"year", (*y)["year"]}});
        for (auto m = months["items"].begin(); m != months["items"].end() && found < 5; ++m)
          found += list({{"year", (*y)["year"]}, {"month", (*m)["month"]}})["items"].size();
      }
    }
  }
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_RecentSeriesByListing)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RecentSeriesOneCall(benchmark::State& state) {
  auto& app = screen_app();
  const std::string base = year(static_cast<int>(state.range(0))).root.string();
  for (auto _ : state) benchmark::DoNotOptimize(screen_call(app, "get_recent_series", {{"generatedBase", base}}));
}
BENCHMARK(BM_RecentSeriesOneCall)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The answer as the page receives it: the command through the table, its answer written as text.
std::size_t page_call(const std::string& name, json args) {
  return screen_call(screen_app(), name, std::move(args)).dump().size();
}

double load_average() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

// `pairs` alternating runs of the target and its anchor (the order swapped every other pair).
void paired(benchmark::State& state, const std::function<void()>& target, const std::function<void()>& anchor,
            int pairs = 31) {
  using clock = std::chrono::steady_clock;
  // The process's CPU time (every thread: the serial worker's too), milliseconds.
  auto cpu_ms = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  std::vector<double> tc, ac;
  auto time = [&](const std::function<void()>& f, std::vector<double>& cpu) {
    const auto t0 = clock::now();
    const double c0 = cpu_ms();
    f();
    cpu.push_back(cpu_ms() - c0);
    return std::chrono::duration<double, std::milli>(clock::now() - t0).count();
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  target();
  anchor();
  for (auto _ : state) {
    std::vector<double> t, a, r;
    for (int k = 0; k < pairs; ++k) {
      double tk, ak;
      if (k % 2) { ak = time(anchor, ac); tk = time(target, tc); }
      else { tk = time(target, tc); ak = time(anchor, ac); }
      t.push_back(tk);
      a.push_back(ak);
      r.push_back(tk / std::max(ak, 1e-6));
    }
    state.counters["target_ms"] = median(t);
    state.counters["anchor_ms"] = median(a);
    state.counters["ratio"] = median(r);
    state.counters["target_cpu_ms"] = median(tc);
    state.counters["anchor_cpu_ms"] = median(ac);
  }
  state.counters["load"] = load_average();
}

// The answer made from what the views keep between calls is the answer read afresh, byte for byte:
// warm against cold (every month file forgotten first), before and after one month file changes
// (the statements of one session's series emptied, the file dated back as the others), and once it
// is put back. Stops the program when they differ.
void check_planning_status_answers(int years) {
  const fs::path base = year(years).root;
  const auto files = month_files(years);
  auto text = [&] { return screen_call(screen_app(), "get_planning_status", {{"generatedBase", base.string()}}).dump(); };
  auto cold = [&] {
    for (const auto& f : files) models::forget_month_file(f);
    return text();
  };
  auto same = [&](const char* when) {
    text();
    const std::string warm = text();
    if (warm != cold()) {
      std::fprintf(stderr, "get_planning_status: the warm answer differs from the cold one (%s)\n", when);
      std::abort();
    }
    return warm;
  };
  auto settle = [](const fs::path& f) {
    fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(24));
  };
  const std::string before = same("before a change");
  const fs::path changed = base / "6eme" / "database" / "database_2025_10.json";
  const std::string original = *vz::util::read_regular_file(changed);
  auto db = models::read_monthly_database(original);
  if (!db || db->empty()) std::abort();
  for (auto& [key, q] : db->begin()->second.questions) q.enonce = " ";
  if (!vz::util::write_file_atomic(changed, models::write_monthly_database(*db))) std::abort();
  settle(changed);
  const std::string after = same("after a change");
  if (after == before) {
    std::fprintf(stderr, "get_planning_status: a session emptied by hand does not show\n");
    std::abort();
  }
  if (!vz::util::write_file_atomic(changed, original)) std::abort();
  settle(changed);
  if (same("once put back") != before) {
    std::fprintf(stderr, "get_planning_status: the file put back does not give the first answer again\n");
    std::abort();
  }
}

void BM_PairsPlanningStatus(benchmark::State& state) {
  const int years = static_cast<int>(state.range(0));
  const std::string base = year(years).root.string();
  check_planning_status_answers(years);
  paired(
      state, [&] { benchmark::DoNotOptimize(page_call("get_planning_status", {{"generatedBase", base}})); },
      [&] { must(vz::planning::get_planning_status(base)); });
}
BENCHMARK(BM_PairsPlanningStatus)->Name("pairs/get_planning_status")->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

// The month files of the school year 2025-2026 looked at (their identity), and the planning read:
// what any view of the year that sees every change at the next call must do at least.
void look_at_year(const fs::path& base) {
  auto cfg = models::load_planning_file(base / "planning.json");
  if (!cfg) std::abort();
  std::size_t n = 0;
  for (const char* level : {"6eme", "5eme", "4eme", "3eme"})
    for (int ym = 2025 * 12 + 9; ym <= 2026 * 12 + 7; ++ym) {
      const int y = (ym - 1) / 12;
      const int m = (ym - 1) % 12 + 1;
      const std::string leaf = "database_" + std::to_string(y) + (m < 10 ? "_0" : "_") + std::to_string(m) + ".json";
      n += vz::util::file_identity(base / level / "database" / leaf).has_value();
    }
  benchmark::DoNotOptimize(n);
}
void BM_PairsPlanningStatusLook(benchmark::State& state) {
  const fs::path base = year(static_cast<int>(state.range(0))).root;
  paired(
      state, [&] { benchmark::DoNotOptimize(page_call("get_planning_status", {{"generatedBase", base.string()}})); },
      [&] { look_at_year(base); });
}
BENCHMARK(BM_PairsPlanningStatusLook)->Name("pairs/get_planning_status_vs_look")->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

// A given number of warm page calls of get_planning_status (argument: how many), once: run under
// `strace -c -f` with 0 and with 100, the difference over 100 is what one call asks of the kernel
// (the workspace is written in both runs).
void BM_PlanningStatusCalls(benchmark::State& state) {
  const std::string base = year(1).root.string();
  page_call("get_planning_status", {{"generatedBase", base}});
  for (auto _ : state)
    for (std::int64_t k = 0; k < state.range(0); ++k)
      benchmark::DoNotOptimize(page_call("get_planning_status", {{"generatedBase", base}}));
}
BENCHMARK(BM_PlanningStatusCalls)->Name("calls/get_planning_status")->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// The newest month file of each level folder, read raw.
void read_newest_months(const fs::path& base) {
  for (const char* level : {"6eme", "5eme", "4eme", "3eme"}) {
    fs::path newest;
    for (const auto& e : fs::directory_iterator(base / level / "database"))
      if (e.path().filename() > newest.filename()) newest = e.path();
    auto text = vz::util::read_regular_file(newest);
    benchmark::DoNotOptimize(text);
  }
}
void BM_PairsRecentSeries(benchmark::State& state) {
  const fs::path base = year(static_cast<int>(state.range(0))).root;
  paired(
      state, [&] { benchmark::DoNotOptimize(page_call("get_recent_series", {{"generatedBase", base.string()}})); },
      [&] { read_newest_months(base); });
}
BENCHMARK(BM_PairsRecentSeries)->Name("pairs/get_recent_series")->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every month file of the database folders listed and its identity looked at.
void look_at_month_files(const fs::path& base) {
  std::size_t n = 0;
  for (const auto& level : fs::directory_iterator(base)) {
    std::error_code ec;
    fs::directory_iterator it(level.path() / "database", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) n += vz::util::file_identity(it->path()).has_value();
  }
  benchmark::DoNotOptimize(n);
}
void BM_PairsDashboardStats(benchmark::State& state) {
  const fs::path base = year(static_cast<int>(state.range(0))).root;
  paired(
      state, [&] { benchmark::DoNotOptimize(page_call("get_dashboard_stats", {{"generatedBase", base.string()}})); },
      [&] { look_at_month_files(base); });
}
BENCHMARK(BM_PairsDashboardStats)->Name("pairs/get_dashboard_stats")->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

// The generator's history of a class in one call, against the month-by-month listing the page
// made before (years, then each year's months, then each month's series).
void BM_PairsClassHistory(benchmark::State& state) {
  const std::string base = year(static_cast<int>(state.range(0))).root.string();
  paired(
      state,
      [&] { benchmark::DoNotOptimize(page_call("list_class_history", {{"generatedBase", base}, {"classe", "6A"}})); },
      [&] {
        const json args = {{"generatedBase", base}, {"classe", "6A"}};
        const json years = screen_call(screen_app(), "list_available_dates", args);
        for (const auto& y : years["items"]) {
          json a = args;
          a["year"] = y["year"];
          const json months = screen_call(screen_app(), "list_available_dates", a);
          for (const auto& m : months["items"]) {
            json b = a;
            b["month"] = m["month"];
            benchmark::DoNotOptimize(page_call("list_available_dates", b));
          }
        }
      },
      11);
}
BENCHMARK(BM_PairsClassHistory)->Name("pairs/list_class_history")->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!kViewsRegistered) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
