// The dashboard and the period report on a school year built in a temporary folder: 7 level folders,
// 20 planned classes (6 of them with a folder of their own), 4 series a week per class from
// September to July (about 3000 series of 4 questions in the monthly files), and 12 evaluations of
// 10 questions with results per class.
//   dashboard_stats: get_dashboard_stats over the whole base (every month file read and parsed)
//   period_report:   generate_period_report for one class over the school year
// Target: under 100 ms each. The files stay in the page cache (warm).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/levels.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = vz::models;

// Pads to two digits, so 7 gives "07" and 12 gives "12"; the dates, month keys and file labels
// below are built from it.
std::string two(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Both uses take an index modulo 8, the number of entries: a theme added or removed here needs the
// same change there.
const char* kThemes[] = {"Nombres entiers", "Fractions", "Proportionnalite", "Aires et perimetres",
                         "Angles",          "Equations", "Statistiques",     "Geometrie dans l'espace"};

// Owns the temporary folder: the constructor fills it and the destructor deletes it. A failed
// write aborts, which runs no destructor, so the partly built folder then stays on disk.
struct Year {
  fs::path root;
  std::string base;

  Year() {
    // mkdtemp replaces the six X in place, so the template must be a writable string; it holds the
    // real folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "vz-bench-analysis-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    base = root.string();
    const char* levels[] = {"6eme", "5eme", "4eme", "3eme", "2nde", "1ere", "Tle"};
    models::PlanningConfig plan;
    // folder -> month "YYYY_MM" -> database
    std::map<std::string, std::map<std::string, models::MonthlyDatabase>> months;
    for (int c = 0; c < 20; ++c) {
      std::string level = levels[c % 7];
      std::string id = level + "-" + std::to_string(c);
      models::ClassConfig cls;
      cls.label = "Classe " + id;
      cls.level = level;
      // Classes 0, 3, 6 and so on to 18 get their own folder; the others share their level's, as
      // classes 7 and 14 do in "6eme".
      if (c % 3 == 0) cls.subfolder = "groupe" + std::to_string(c);
      plan.classes[id] = cls;
      std::string folder = cls.subfolder ? *cls.subfolder : level;
      int n = 0;
      for (int m = 0; m < 11; ++m) {
        int year = m < 4 ? 2025 : 2026;
        // m = 0 gives September 2025, m = 3 December, m = 4 wraps to January 2026 and m = 10 is
        // July.
        unsigned month = static_cast<unsigned>((8 + m) % 12 + 1);
        // The days are 1, 3, ... 27, which exist in every month, February included. Over 11 months
        // that makes 154 series a class.
        for (unsigned day = 1; day <= 28; day += 2) {  // 14 sessions a month, about 4 a week
          std::string date = two(day) + "_" + two(month) + "_" + std::to_string(year);
          models::QuestionSetJson set;
          set.classe = id;
          set.date = date;
          for (int q = 1; q <= 4; ++q)
            set.questions["question" + std::to_string(q)] = {kThemes[(n + q) % 8],
                                                             "Calculer $" + std::to_string(n * q) + " + 17$.",
                                                             "$" + std::to_string(n * q + 17) + "$",
                                                             "On ajoute 17.", "template:t" + std::to_string(q), {}};
          // Classes sharing a folder also share its month files, and the class id in the key keeps
          // their series of the same day apart: "ZR_01_09_2025_6eme-7" beside
          // "ZR_01_09_2025_6eme-14".
          months[folder][std::to_string(year) + "_" + two(month)]["ZR_" + date + "_" + id] = std::move(set);
          ++n;
        }
      }
      for (int e = 0; e < 12; ++e) {
        models::EvaluationDto ev;
        ev.classe = id;
        ev.level = vz::util::normalize_level(id);
        ev.id = "eval_" + std::to_string(e) + "_" + id;
        // Days run from 10 to 21; months go from 1 to 10, then e = 10 starts again at January.
        ev.dateCreated = two(10 + e % 15) + "_" + two(static_cast<unsigned>(e % 10 + 1)) + "_2026";
        ev.status = "results_entered";
        models::EvalResultsDto r;
        r.participants = 28;
        for (unsigned q = 0; q < 10; ++q) {
          ev.questions.push_back({q, ev.dateCreated, kThemes[(e + q) % 8], "Question " + std::to_string(e * 10 + q),
                                  "R", {}, {}, {}, {}, {}});
          // The remainder by 29 stays within 0 to 28, so no count exceeds the 28 participants: e =
          // 4, q = 1 gives 31 % 29 = 2.
          r.perQuestion.push_back({q, (e * 7 + q * 3) % 29, 0, 0});
        }
        ev.questionCount = ev.questions.size();
        ev.results = r;
        if (!models::write_evaluation(models::evaluation_file_path(root, ev.level, ev.id), ev)) std::abort();
      }
    }
    // Written only once every class has been gathered, since one month file can hold the series of
    // several classes.
    for (const auto& [folder, files] : months) {
      fs::create_directories(root / folder / "database");
      for (const auto& [label, db] : files)
        if (!vz::util::write_file_atomic(root / folder / "database" / ("database_" + label + ".json"),
                                         models::write_monthly_database(db)))
          std::abort();
    }
    if (!models::save_planning_file(plan, root / "planning.json")) std::abort();
  }
  ~Year() {
    // The error code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built at the first call and shared by both benchmarks, which call it before their timing loop so
// that writing the files is not measured.
Year& year() {
  static Year y;
  return y;
}

void BM_dashboard_stats(benchmark::State& state) {
  auto& y = year();
  for (auto _ : state) {
    auto stats = vz::evaluation_analysis::get_dashboard_stats(y.base);
    // An empty result would give a meaningless, flattering time, so it is reported as an error.
    if (stats.levels.empty()) state.SkipWithError("no level counted");
    benchmark::DoNotOptimize(stats);
  }
}
BENCHMARK(BM_dashboard_stats)->Unit(benchmark::kMillisecond);

void BM_period_report(benchmark::State& state) {
  auto& y = year();
  for (auto _ : state) {
    // Class 7 has level index 7 % 7 = 0 and no folder of its own, so its series lie in "6eme"
    // among those of class 14.
    auto report = vz::evaluation_analysis::generate_period_report(y.base, "6eme-7", std::nullopt, std::nullopt,
                                                                  std::string("2025-2026"));
    if (!report || report->totalSessions == 0) state.SkipWithError("empty report");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_period_report)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
