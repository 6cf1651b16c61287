// The planning views on a real school year: 10 classes (four level folders) with 4 weekly slots
// each, 1 September to 3 July, every month file full (a series of 10 questions for nearly every
// session of every class of the level, about 300 KB a file), built in a temporary folder.
//   status:            get_planning_status, the whole planning
//   per_session_reads: the same counts the way they were made before, one month-file read per
//                      session check (the figure to compare with)
//   class_status, class_sessions_by_period, class_session_details, count_period_sessions:
//                      the one-class views of the same year
//   dashboard_stats, dashboard_screen_calls: the dashboard's statistics, and every call of its first
//                      load through the command table (targets: each view < 30 ms warm)
//   anchor_raw_read, anchor_nlohmann_parse, strict_read_month_files: the month files read raw, parsed
//                      by nlohmann::json, and read by our strict reader into records
// The month files stay in the page cache (warm): what is measured is reading and parsing; the files
// are dated a day back, so the records of an unchanged file are kept between calls; status_cold
// reads every file again (each changed since the last call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <future>

#include "app/commands/planning/planning.hpp"
#include "app/dispatch/registry.hpp"
#include "app/shell/app_handle.hpp"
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

std::string two(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

struct Year {
  fs::path root;
  std::size_t month_bytes = 0;

  Year() {
    std::string tmpl = (fs::temp_directory_path() / "vz-bench-planning-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    struct Cls {
      const char* id;
      const char* level;
    };
    const Cls classes[] = {{"6A", "6eme"}, {"6B", "6eme"}, {"6C", "6eme"}, {"5A", "5eme"}, {"5B", "5eme"},
                           {"5C", "5eme"}, {"4A", "4eme"}, {"4B", "4eme"}, {"3A", "3eme"}, {"3B", "3eme"}};
    json planning = {{"version", 2}, {"classes", json::object()}, {"reuse_rules", json::array()}};
    for (const auto& c : classes)
      planning["classes"][c.id] = {{"label", std::string("Classe ") + c.id},
                                   {"level", c.level},
                                   {"schedule", json::array({{{"day", "lundi"}, {"slot", 1}},
                                                             {{"day", "mardi"}, {"slot", 2}},
                                                             {{"day", "jeudi"}, {"slot", 3}},
                                                             {{"day", "vendredi"}, {"slot", 4}}})},
                                   {"validity", {{"start", "01_09_2025"}, {"end", "03_07_2026"}}},
                                   {"progression_id", "p"}};
    planning["reuse_rules"].push_back({{"target_class", "6C"}, {"target_day", "vendredi"}, {"target_slot", 4},
                                       {"source_class", "5A"}, {"source_day", "lundi"}, {"source_slot", 1}});
    json periods = json::array();
    const char* bounds[][2] = {{"01_09_2025", "17_10_2025"}, {"03_11_2025", "19_12_2025"}, {"05_01_2026", "13_02_2026"},
                               {"02_03_2026", "10_04_2026"}, {"27_04_2026", "03_07_2026"}};
    for (auto& b : bounds)
      periods.push_back({{"label", "Periode"}, {"start", b[0]}, {"end", b[1]}, {"template_ids", json::array()},
                         {"target_sessions", 10}, {"enabled", true}});
    planning["progressions"]["p"] = {{"id", "p"}, {"class_id", "6A"}, {"zone", "A"}, {"school_year", "2025-2026"},
                                     {"periods", periods}};
    write(root / "planning.json", planning.dump(2));

    auto cfg = models::load_planning_file(root / "planning.json");
    if (!cfg) std::abort();
    const std::string statement(240, 'e'), details(260, 'd');
    int n = 0;
    for (const char* level : {"6eme", "5eme", "4eme", "3eme"}) {
      for (const auto& [y, m] : models::months_between(*models::parse_session_date("01_09_2025"),
                                                       *models::parse_session_date("03_07_2026"))) {
        json db = json::object();
        for (const auto& [id, cls] : cfg->classes) {
          if (cls.level != level) continue;
          models::SessionDate first{y, m, 1};
          models::SessionDate last{y, m, m == 2 ? 28u : (m == 4 || m == 6 || m == 9 || m == 11) ? 30u : 31u};
          for (const auto& s : models::enumerate_class_sessions(cls, first, last)) {
            if (++n % 9 == 0) continue;  // a few sessions still to prepare
            const std::string date = models::format_session_date(s.date);
            json questions = json::object();
            for (int q = 1; q <= 10; ++q)
              questions["question" + std::to_string(q)] = {
                  {"theme", "Theme " + std::to_string(q)},
                  {"enonce", "%version 1 - Court\n\t\\def\\a{" + std::to_string(q) + "}\n\t" + statement},
                  {"reponse", "\\def\\a{3}$\\a + 1$"},
                  {"details", details},
                  {"prompt", "template:modele_" + std::to_string(q) + ".sty"}};
            const std::string sid = (s.slot == 1 ? "ZR_" : "ZR" + std::to_string(s.slot) + "_") + date + "_" + id;
            db[sid] = {{"classe", id}, {"date", date}, {"questions", questions}};
          }
        }
        const std::string text = db.dump(2);
        month_bytes += text.size();
        const fs::path file = root / level / "database" / ("database_" + std::to_string(y) + "_" + two(m) + ".json");
        write(file, text);
        // Written long ago, as the months of a year in use are.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
      }
    }
  }
  ~Year() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    if (!vz::util::write_file_atomic(p, text)) std::abort();
  }
};

Year& year() {
  static Year y;
  return y;
}

void BM_PlanningStatus(benchmark::State& state) {
  const std::string base = year().root.string();
  std::uint32_t total = 0;
  for (auto _ : state) {
    auto s = vz::planning::get_planning_status(base);
    if (!s) std::abort();
    total = s->total;
    benchmark::DoNotOptimize(s);
  }
  state.counters["sessions"] = total;
  state.counters["month_MB"] = static_cast<double>(year().month_bytes) / 1e6;
}
BENCHMARK(BM_PlanningStatus)->Unit(benchmark::kMillisecond);

std::vector<fs::path> month_files();
// The same after every month file changed (nothing kept from an earlier call: each file is read).
void BM_PlanningStatusCold(benchmark::State& state) {
  const std::string base = year().root.string();
  const auto files = month_files();
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& f : files) models::forget_month_file(f);
    state.ResumeTiming();
    auto s = vz::planning::get_planning_status(base);
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PlanningStatusCold)->Unit(benchmark::kMillisecond);

// The counts of get_planning_status made with one file read per session check.
void BM_PlanningStatusPerSessionReads(benchmark::State& state) {
  const fs::path base = year().root;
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
BENCHMARK(BM_PlanningStatusPerSessionReads)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ClassPlanningStatus(benchmark::State& state) {
  const std::string base = year().root.string();
  for (auto _ : state) {
    auto s = vz::planning::get_class_planning_status(base, "6C");
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ClassPlanningStatus)->Unit(benchmark::kMillisecond);

void BM_ClassSessionsByPeriod(benchmark::State& state) {
  const std::string base = year().root.string();
  for (auto _ : state) {
    auto s = vz::planning::get_class_sessions_by_period(base, "6A");
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ClassSessionsByPeriod)->Unit(benchmark::kMillisecond);

void BM_ClassSessionDetails(benchmark::State& state) {
  const std::string base = year().root.string();
  for (auto _ : state) {
    auto s = vz::planning::get_class_session_details(base, "6A");
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ClassSessionDetails)->Unit(benchmark::kMillisecond);

void BM_CountPeriodSessions(benchmark::State& state) {
  const std::string base = year().root.string();
  for (auto _ : state) {
    auto s = vz::planning::count_period_sessions(base, "6A", 4);
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_CountPeriodSessions)->Unit(benchmark::kMillisecond);

// Anchors: the same month files read raw, and parsed by nlohmann::json alone.
std::vector<fs::path> month_files() {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(year().root))
    if (e.is_regular_file() && e.path().parent_path().filename() == "database") out.push_back(e.path());
  return out;
}
void BM_AnchorRawRead(benchmark::State& state) {
  const auto files = month_files();
  for (auto _ : state)
    for (const auto& f : files) {
      auto text = vz::util::read_file(f);
      benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_AnchorRawRead)->Unit(benchmark::kMillisecond);
void BM_AnchorNlohmannParse(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& f : month_files()) texts.push_back(*vz::util::read_file(f));
  for (auto _ : state)
    for (const auto& t : texts) {
      auto v = json::parse(t);
      benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_AnchorNlohmannParse)->Unit(benchmark::kMillisecond);
// The strict reader on the same texts, into the month-file records.
void BM_StrictReadMonthFiles(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& f : month_files()) texts.push_back(*vz::util::read_file(f));
  for (auto _ : state)
    for (const auto& t : texts) {
      auto db = models::read_monthly_database(t);
      if (!db) std::abort();
      benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_StrictReadMonthFiles)->Unit(benchmark::kMillisecond);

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
json screen_call(vz::shell::AppHandle& app, const std::string& name, json args) {
  std::promise<vz::dispatch::Answer> done;
  auto f = done.get_future();
  vz::dispatch::Call call{name, vz::dispatch::Payload{std::move(args)},
                          [&done](vz::dispatch::Answer a) { done.set_value(std::move(a)); }};
  if (!vz::dispatch::invoke_handler(std::move(call), app, screen_registry())) std::abort();
  auto a = f.get();
  if (!a.ok) std::abort();
  return json(a.value);
}

void BM_DashboardStats(benchmark::State& state) {
  vz::shell::AppHandle app{vz::shell::AppHandle::Options{}};
  const std::string base = year().root.string();
  for (auto _ : state) benchmark::DoNotOptimize(screen_call(app, "get_dashboard_stats", {{"generatedBase", base}}));
}
BENCHMARK(BM_DashboardStats)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Every call of the dashboard screen's first load, answered one after the other as the serial
// worker answers them (the templates list aside: it reads no month file).
void BM_DashboardScreenCalls(benchmark::State& state) {
  vz::shell::AppHandle app{vz::shell::AppHandle::Options{}};
  const std::string base = year().root.string();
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
    screen_call(app, "get_planning_status", {{"generatedBase", base}});
    calls += 2;
    for (const char* c : {"6A", "6B", "6C", "5A", "5B", "5C", "4A", "4B", "3A", "3B"}) {
      screen_call(app, "list_available_dates", {{"generatedBase", base}, {"classe", c}});
      ++calls;
    }
  }
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_DashboardScreenCalls)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  year();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
