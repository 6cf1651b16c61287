// The analysis commands through the front-end dispatcher and the WebSocket router, on a temporary
// generated base folder holding evaluation files, monthly databases and a planning.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "core/json/writer.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/models/monthly_database.hpp"
#include "core/evaluation/dashboard.hpp"
#include "core/models/planning.hpp"
#include "core/util/levels.hpp"
#include "core/util/time.hpp"
#include "tests/core/evaluation/fixtures.hpp"
#include "tests/support/planning_fixture.hpp"
#include "tests/support/support.hpp"

// The registration functions are declared by hand, with no header to check them against, so a
// change of signature in their definitions shows up as an unresolved symbol at link time.
void vz_register_evaluation_analysis(vz::dispatch::Registry&);
void vz_register_questions(vz::dispatch::Registry&);
void vz_register_planning(vz::dispatch::Registry&);

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vz::test::scored;

// Common result of both routes: `ok` decides how `text` is to be read, which lets the tests
// compare values and errors as plain strings.
struct Reply {
  bool ok;
  std::string text;  // compact JSON of the value, or the error text
};

// GoogleTest builds a new fixture object for each test, so `dir_` and `app_` start fresh every
// time while the registry below is shared by the whole suite.
class AnalysisCommands : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the handlers are not registered again for
  // each test.
  static void SetUpTestSuite() {
    vz_register_evaluation_analysis(registry());
    // The generator's and the planning's readers, beside the dashboard's.
    vz_register_questions(registry());
    vz_register_planning(registry());
  }
  // Static because SetUpTestSuite runs before any fixture object exists; the local static is built
  // on the first call and keeps its handlers from one test to the next.
  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    return r;
  }

  // Takes `args` by value to be able to add the base folder. A test that passes its own
  // `generatedBase`, even an empty one, keeps it: that is how the empty path and the absent folder
  // get through.
  Reply invoke(const std::string& name, json args) {
    if (!args.contains("generatedBase")) args["generatedBase"] = base();
    // A promise cannot be copied, so the callback holds it through a shared pointer: the lambda
    // stays copyable, and the promise lives as long as whoever still keeps the callback.
    auto done = std::make_shared<std::promise<vz::dispatch::Answer>>();
    auto answer = done->get_future();
    vz::dispatch::Call call{name, vz::dispatch::Payload{args},
                            [done](vz::dispatch::Answer a) { done->set_value(std::move(a)); }};
    // EXPECT and not ASSERT, here and in the helpers below: the fatal form needs a function
    // returning void.
    EXPECT_TRUE(vz::dispatch::invoke_handler(std::move(call), app_, registry())) << name;
    // Blocks until the callback has delivered the answer, so a handler may answer from another
    // thread.
    auto a = answer.get();
    // A string error is taken without its JSON quotes, which is why the tests can compare the bare
    // message; an error of another shape is compared as its JSON text.
    if (!a.ok) return {false, a.value.is_string() ? a.value.get<std::string>() : a.value.dump()};
    // Comparing text rather than parsed JSON makes the order of the keys and the printed form of
    // the numbers part of what the tests check.
    return {true, vz::json::to_compact_text(a.value)};
  }
  // A failed command is recorded with its error text, yet the text is still returned and the test
  // goes on to its own comparison.
  std::string ok(const std::string& name, json args) {
    auto r = invoke(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.text;
    return r.text;
  }
  // Mirror of `ok`: an unexpected success fails the test and shows the value that was answered.
  std::string error(const std::string& name, json args) {
    auto r = invoke(name, std::move(args));
    EXPECT_FALSE(r.ok) << name << ": " << r.text;
    return r.text;
  }
  // The WebSocket route. Unlike `invoke` it adds no base folder: callers pass `generated_base`
  // themselves, with argument names in snake case.
  Reply remote(const std::string& method, const json& args) {
    std::promise<vz::dispatch::Outcome> done;
    auto outcome = done.get_future();
    // The callback refers to the local promise, so this function has to wait for the outcome
    // before it returns.
    vz::dispatch::route_command(registry(), method, args, app_, [&](vz::dispatch::Outcome o) { done.set_value(std::move(o)); });
    auto o = outcome.get();
    if (!o) return {false, o.error()};
    return {true, vz::json::to_compact_text(*o)};
  }

  std::string base() const { return dir_.path().string(); }
  // Stores an evaluation of `classe` under its level folder, file named after its id; with `folder`,
  // there, keeping the evaluation's own `level`.
  void store(vz::models::EvaluationDto ev, const std::string& classe, std::string folder = "") {
    // The class is set on the evaluation itself because classes of one level share a folder: 6emeA
    // and 6emeB both end up under 6eme, and only this field tells them apart.
    ev.classe = classe;
    // Without an explicit folder, the level is overwritten together with it: "6emeA" gives "6eme"
    // for both, so the stored level and the place on disk agree.
    if (folder.empty()) folder = ev.level = vz::util::normalize_level(classe);
    // A failed ASSERT leaves this helper only; the calling test continues and is still reported as
    // failed.
    ASSERT_TRUE(vz::models::write_evaluation(vz::models::evaluation_file_path(dir_.path(), folder, ev.id), ev));
  }
  // A month file of `folder` with `sets` sets dated `date`, each with the given themes.
  void month(const std::string& folder, const std::string& file, const std::vector<std::string>& dates,
             const std::vector<std::string>& themes) {
    vz::models::MonthlyDatabase db;
    int n = 0;
    for (const auto& d : dates) {
      // Each date gives one set with as many questions as there are themes, so two dates and three
      // themes make six questions.
      vz::models::QuestionSetJson s;
      s.classe = folder;
      s.date = d;
      // Numbering restarts for each set. The statement joins the question number and the date, as
      // in "e2 06_10_2025", so no two questions of different dates share a statement.
      int q = 0;
      for (const auto& t : themes)
        s.questions["question" + std::to_string(++q)] = {t, "e" + std::to_string(q) + " " + d, "r", "d", "", {}};
      // The running number keeps the keys distinct even for a repeated date: "ZR1_06_10_2025",
      // then "ZR2_13_10_2025".
      db["ZR" + std::to_string(++n) + "_" + d] = s;
    }
    // The file name is used exactly as given, which lets the dashboard test create names that
    // break the usual pattern.
    vz::test::write_file(dir_.path() / folder / "database" / file, vz::models::write_monthly_database(db));
  }

  vz::test::TempDir dir_;
  vz::base::AppHandle app_{vz::base::AppHandle::Options{}};
};

}  // namespace

TEST_F(AnalysisCommands, AnalyzeEvaluationFindsTheFileAndAnswersTheRecord) {
  store(scored("eval_1", "01_10_2025", {"Aires", "Aires"}, 8, {1, 3}), "6emeA");
  // With 8 participants, 1 and 3 successes give 12.5 and 37.5, hence 25 for the theme and for the
  // whole. The 12.5 is worded as 12% in the advice, and the question at 37.5 gets no advice of its
  // own.
  EXPECT_EQ(ok("analyze_evaluation", {{"classe", "6emeA"}, {"evalId", "eval_1"}}),
            R"({"evaluationId":"eval_1","participants":8,"globalSuccessRate":25.0,)"
            R"("themes":[{"theme":"Aires","questionCount":2,"avgSuccessRate":25.0}],)"
            R"("perQuestionSuccessRate":[12.5,37.5],"recommendations":[)"
            R"("Thème \"Aires\" en difficulté (25% de réussite) - revoir les bases",)"
            R"("Question 1 (Aires) très difficile (12%) - envisager une remédiation",)"
            R"("Taux de réussite global faible - envisager une révision générale"],)"
            R"("questionStatements":["Q1","Q2"]})");
  auto draft = scored("eval_2", "01_10_2025", {"Aires"}, 8, {1});
  // Without results the evaluation is still found, but the command answers an error instead of
  // rates of zero. The request gives no class, so the id is enough to find the file.
  draft.results.reset();
  store(draft, "6emeA");
  EXPECT_EQ(error("analyze_evaluation", {{"evalId", "eval_2"}}), "Aucun résultat enregistré pour cette évaluation");
  // The same id that was found under 6emeA is not found when the request names the level 5eme.
  EXPECT_EQ(error("analyze_evaluation", {{"level", "5eme"}, {"evalId", "eval_1"}}), "Évaluation non trouvée: eval_1");
  EXPECT_EQ(error("analyze_evaluation", {{"generatedBase", ""}, {"evalId", "eval_1"}}), "Chemin vide");
}

TEST_F(AnalysisCommands, DetectAlertsReadsOnlyTheClassLatestTwoWithResults) {
  // Aires goes from 5 out of 10 to 3 out of 10 in the next evaluation, a drop of 20 points; Calcul
  // stays at 50 and must raise nothing.
  store(scored("prev", "01_10_2025", {"Aires", "Calcul"}, 10, {5, 5}), "6emeA");
  store(scored("cur", "08_10_2025", {"Aires", "Calcul"}, 10, {3, 5}), "6emeA");
  store(scored("undated", "2025-10-20", {"Aires"}, 10, {10}), "6emeA");  // counts as 1970: the oldest
  // Stored in the same 6eme folder and dated later: without the filter on the class, its 0% would
  // become the current rate of Aires.
  store(scored("other", "20_10_2025", {"Aires"}, 10, {0}), "6emeB");
  auto draft = scored("draft", "21_10_2025", {"Aires"}, 10, {0});
  draft.results.reset();
  store(draft, "6emeA");
  // Written by hand since `store` chooses the file name itself. It is the latest by date, with 0%,
  // so the expected 30% also shows that a file ending in ".JSON" is not read.
  auto newer = scored("caps", "22_10_2025", {"Aires"}, 10, {0});
  newer.classe = "6emeA";
  vz::test::write_file(dir_.path() / "6eme/evaluations/caps.JSON", vz::models::evaluation_file_text(newer));
  EXPECT_EQ(ok("detect_alerts", {{"classe", "6emeA"}}),
            R"({"alerts":[{"currentRate":30.0,"drop":20.0,"level":"warning","previousRate":50.0,"theme":"Aires"}]})");
  // A single evaluation has nothing to be compared with, so even a rate of 0% gives an empty list.
  EXPECT_EQ(ok("detect_alerts", {{"classe", "6emeB"}}), R"({"alerts":[]})");
  EXPECT_EQ(ok("detect_alerts", {{"classe", "4emeZ"}}), R"({"alerts":[]})");
  // A class name that climbs out of the base is answered with an error, unlike an unknown class
  // such as 4emeZ, which just has no alerts.
  EXPECT_EQ(error("detect_alerts", {{"classe", "../outside"}}), "Chemin invalide : traversée de répertoire interdite");
}

TEST_F(AnalysisCommands, ClassAnalysisKeepsTheWindowBoundsAndUndatedEvaluations) {
  store(scored("first", "01_10_2025", {"A"}, 10, {2}, {}, {"Same"}), "6emeA");
  store(scored("last", "31_10_2025", {"A"}, 10, {6}, {}, {"Same"}), "6emeA");
  store(scored("after", "01_11_2025", {"A"}, 10, {10}, {}, {"Same"}), "6emeA");
  store(scored("undated", "sans date", {"B"}, 10, {9}), "6emeA");
  auto windowed = ok("analyze_class_eval_results", {{"classe", "6emeA"}, {"dateMin", "01_10_2025"}, {"dateMax", "31_10_2025"}});
  // Three evaluations: those dated on the two bounds, which are inclusive, and the one whose date
  // cannot be read. The one of 1 November falls out.
  EXPECT_NE(windowed.find(R"("period":["01_10_2025","31_10_2025"],"totalEvaluations":3,)"), std::string::npos) << windowed;
  // Questions with the same theme and statement are merged across evaluations: 2 and 6 successes
  // out of 10 average to 0.4, with both source ids kept.
  EXPECT_NE(windowed.find(R"("mediumQuestions":[{"theme":"A","enonce":"Same","reponse":"R1","successRate":0.4,)"
                          R"("evalCount":2,"totalAttempts":2,"sourceEvalIds":["first","last"]}])"),
            std::string::npos)
      << windowed;
  auto open = ok("analyze_class_eval_results", {{"classe", "6emeA"}, {"dateMin", "01_10_2025"}});
  // An open end is shown as an empty string, and the evaluation of 1 November now counts as the
  // fourth. With neither bound, the period is left out of the answer altogether.
  EXPECT_NE(open.find(R"("period":["01_10_2025",""],"totalEvaluations":4,)"), std::string::npos) << open;
  EXPECT_EQ(ok("analyze_class_eval_results", {{"classe", "6emeA"}}).find("period"), std::string::npos);
  EXPECT_EQ(error("analyze_class_eval_results", {{"classe", "6emeA"}, {"dateMax", "32_10_2025"}}),
            "Date invalide '32_10_2025' : format attendu DD_MM_YYYY (ex: 15_09_2025)");

  // Without a window "Same" averages 0.6: one medium suggestion, with neither details nor template.
  auto list = ok("suggest_reinforcement_questions", {{"classe", "6emeA"}, {"maxSuggestions", 1}});
  // The three rates 0.2, 0.6 and 1.0 are averaged in single precision, hence 0.59999996 in the
  // text.
  EXPECT_TRUE(list.starts_with(R"([{"theme":"A","enonce":"Same","reponse":"R1","successRate":0.59999996,)")) << list;
  EXPECT_TRUE(list.ends_with(R"(,"reason":"Thème en difficulté","priority":"medium"}])")) << list;
  // Zero means no suggestion at all, not an absence of limit.
  EXPECT_EQ(ok("suggest_reinforcement_questions", {{"classe", "6emeA"}, {"maxSuggestions", 0}}), "[]");
}

TEST_F(AnalysisCommands, CountsTheSetsOfTheLevelWithinTheWindow) {
  month("5eme", "database_2025_09.json", {"29_09_2025", "30_09_2025"}, {"A"});
  month("5eme", "database_2025_10.json", {"01_10_2025", "02_10_2025", "20_10_2025"}, {"A"});
  // The questions a test can draw: one a set here.
  json args = {{"classe", "5emeB"}, {"dateMin", "29_09_2025"}, {"dateMax", "02_10_2025"}};
  // The window crosses two month files and takes two sets from each; the set of 20 October stays
  // out. The class 5emeB draws from the sets of its level, 5eme.
  EXPECT_EQ(ok("count_evaluation_questions", args), R"({"estimatedIndividualQuestions":4,"totalQuestionSets":4})");
  args["dateMin"] = "01_01_1900";  // a century of months without files is not walked
  args["dateMax"] = "31_12_2099";
  EXPECT_EQ(ok("count_evaluation_questions", args), R"({"estimatedIndividualQuestions":5,"totalQuestionSets":5})");
  // Reversed bounds are not an error: the window is simply empty, and the shortfall message
  // explains the zero.
  args["dateMin"] = "03_10_2025";
  args["dateMax"] = "01_10_2025";
  EXPECT_EQ(ok("count_evaluation_questions", args),
            R"({"estimatedIndividualQuestions":0,"shortfall":"Aucune série de la classe sur cette période : )"
            R"(élargissez la plage de dates ou générez (ou écrivez) d'abord des séries pour ces dates.","totalQuestionSets":0})");
  // The level cannot be worked out from this class name and there is no planning to supply it, so
  // the command fails rather than count zero.
  EXPECT_EQ(error("count_evaluation_questions", {{"classe", "TG2"}, {"dateMin", "01_10_2025"}, {"dateMax", "02_10_2025"}}),
            "Niveau inconnu pour la classe TG2 : ajoutez la classe au planning ou choisissez son niveau");
  // A month file that does not read counts nothing, as in every view; the count goes on.
  vz::test::write_file(dir_.path() / "5eme/database/database_2025_11.json", "{ not json");
  auto broken = ok("count_evaluation_questions", {{"classe", "5eme"}, {"dateMin", "01_11_2025"}, {"dateMax", "30_11_2025"}});
  EXPECT_NE(broken.find(R"("totalQuestionSets":0)"), std::string::npos) << broken;
}

TEST_F(AnalysisCommands, OverviewRereadsEachListedEvaluation) {
  // Rates of 100 and 50 average to 75. The evaluations are stored out of date order, and the
  // expected list puts the oldest first.
  store(scored("a", "02_10_2025", {"A", "A"}, 4, {4, 2}), "6emeA");
  // With no participant there is nothing to divide by: the rate is 0, and it still weighs in the
  // overall average, (0 + 75 + 100) / 3 = 58.33.
  store(scored("zero", "01_10_2025", {"A"}, 0, {0}), "6emeA");
  auto moved = scored("moved", "03_10_2025", {"A"}, 4, {4});
  moved.level = "5eme";  // stored level differs from its folder: read again where it was listed
  store(moved, "6emeA", "6eme");
  EXPECT_EQ(ok("get_evaluations_analysis_overview", {{"classe", "6emeA"}}),
            R"({"evaluations":[)"
            R"({"id":"zero","classe":"6emeA","dateCreated":"01_10_2025","questionCount":1,"participants":0,"successRate":0.0},)"
            R"({"id":"a","classe":"6emeA","dateCreated":"02_10_2025","questionCount":2,"participants":4,"successRate":75.0},)"
            R"({"id":"moved","classe":"6emeA","dateCreated":"03_10_2025","questionCount":1,"participants":4,"successRate":100.0}],)"
            R"("totalEvaluations":3,"avgSuccessRate":58.333332})");
}

TEST_F(AnalysisCommands, PeriodReportWithTheClockOfTheDay) {
  vz::test::ScopedEnv tz("TZ", "UTC");
  // The C library may keep the zone it has already read; this makes it take the new TZ before any
  // local date is worked out.
  tzset();
  // 5 March 2026, 09:30 UTC.
  vz::util::FixedClock clock(vz::util::SystemTime(std::chrono::seconds(1772703000)));
  // Declared after `clock`, therefore destroyed before it: the fixed clock outlives the period
  // during which it is installed.
  vz::util::ScopedClock use(clock);
  // Each of the two sets holds Aires twice and Calcul once: 6 questions in total, 4 of Aires and 2
  // of Calcul, but 2 sessions for each theme.
  month("6eme", "database_2025_10.json", {"06_10_2025", "13_10_2025"}, {"Aires", "Aires", "Calcul"});
  // Aires at 50 here and 90 in the next one averages 70, "acquired"; Calcul has 30 alone, "weak".
  // The evaluations themselves stand at 40 and 90, hence 65 overall and an improving trend.
  store(scored("old", "06_10_2025", {"Aires", "Calcul"}, 10, {5, 3}), "6emeA");
  store(scored("new", "13_10_2025", {"Aires"}, 10, {9}), "6emeA");
  auto draft = scored("draft", "14_10_2025", {"Aires"}, 10, {0});
  // An evaluation without results is still listed, without a `successRate`, and takes no part in
  // the averages.
  draft.results.reset();
  store(draft, "6emeA");

  // With no dates given, the period runs from 1 January 2020 to the day of the fixed clock, which
  // also gives the `generatedAt` checked at the end.
  auto report = ok("generate_period_report", {{"classe", "6emeA"}});
  EXPECT_TRUE(report.starts_with(
      R"({"classe":"6emeA","level":"6eme","periodLabel":"Période du 01/01/2020 au 05/03/2026",)"
      R"("dateMin":"01_01_2020","dateMax":"05_03_2026","totalSessions":2,"totalQuestionsGenerated":6,)"
      R"("themesCovered":[{"theme":"Aires","sessionsCount":2,"questionsCount":4,"avgSuccessRate":70.0,"status":"acquired"},)"
      R"({"theme":"Calcul","sessionsCount":2,"questionsCount":2,"avgSuccessRate":30.000002,"status":"weak"}],)"
      R"("evaluations":[{"id":"draft","date":"14_10_2025","questionCount":1,"themes":["Aires"]},)"
      R"({"id":"new","date":"13_10_2025","questionCount":1,"successRate":90.0,"themes":["Aires"]},)"
      R"({"id":"old","date":"06_10_2025","questionCount":2,"successRate":40.0,"themes":["Aires","Calcul"]}],)"
      R"("overallSuccessRate":65.0,"overallTrend":"improving","analysis":{"classe":"6emeA",)"))
      << report;
  EXPECT_TRUE(report.ends_with(R"("generatedAt":"2026-03-05T09:30:00+00:00"})")) << report;

  // The school year fixes the period of the report, whatever `dateMax` says, while the nested
  // analysis keeps the `dateMax` of the request, as its own "period" shows.
  auto year = ok("generate_period_report", {{"classe", "6emeA"}, {"schoolYear", "2024-2025"}, {"dateMax", "01_01_2025"}});
  EXPECT_NE(year.find(R"("periodLabel":"Année scolaire 2024-2025","dateMin":"01_09_2024","dateMax":"31_07_2025",)"
                      R"("totalSessions":0,)"),
            std::string::npos)
      << year;
  EXPECT_NE(year.find(R"("analysis":{"classe":"6emeA","level":"6eme","period":["","01_01_2025"],"totalEvaluations":0,)"),
            std::string::npos)
      << year;
  // An evaluation outside the period counts neither in the average nor in the list.
  auto autumn = ok("generate_period_report", {{"classe", "6emeA"}, {"dateMin", "10_10_2025"}, {"dateMax", "31_12_2025"}});
  // From 10 October on, the draft and "new" remain. The average of 90 comes from "new" alone, and
  // the analysis counts one evaluation since the draft has no results.
  EXPECT_NE(autumn.find(R"("evaluations":[{"id":"draft",)"), std::string::npos) << autumn;
  EXPECT_EQ(autumn.find(R"("id":"old")"), std::string::npos) << autumn;
  EXPECT_NE(autumn.find(R"("overallSuccessRate":90.0,)"), std::string::npos) << autumn;
  EXPECT_NE(autumn.find(R"("totalEvaluations":1,)"), std::string::npos) << autumn;
  // With a school year, an invalid dateMax still reaches the analysis, whose error is answered.
  EXPECT_EQ(error("generate_period_report", {{"classe", "6emeA"}, {"schoolYear", "2024-2025"}, {"dateMax", "x"}}),
            "Date invalide 'x' : format attendu DD_MM_YYYY (ex: 15_09_2025)");
  EXPECT_EQ(error("generate_period_report", {{"classe", "6emeA"}, {"schoolYear", "2024"}}),
            "Format d'année scolaire invalide: 2024 (attendu YYYY-YYYY)");
  // A level outside the seven: no generated sets, evaluations still listed.
  month("2GT", "database_2025_10.json", {"06_10_2025"}, {"Aires"});
  store(scored("gt", "06_10_2025", {"Aires"}, 10, {5}), "2GT1");
  // The month file exists and holds a set, yet the session count is 0 for this level; the
  // evaluation is listed all the same.
  auto gt = ok("generate_period_report", {{"classe", "2GT1"}});
  EXPECT_NE(gt.find(R"("totalSessions":0,"totalQuestionsGenerated":0,"themesCovered":[],"evaluations":[{"id":"gt",)"),
            std::string::npos)
      << gt;
}

TEST_F(AnalysisCommands, CompareClassesChecksDatesFirstAndRepeatsNames) {
  store(scored("a", "01_10_2025", {"A", "B"}, 10, {5, 10}), "6emeA");
  // The list of classes is empty, and still the error is about the date.
  EXPECT_EQ(error("compare_classes_analysis", {{"classes", json::array()}, {"dateMax", "2025-10-01"}}),
            "Date invalide '2025-10-01' : format attendu DD_MM_YYYY (ex: 15_09_2025)");
  // A name given twice yields two identical rows, in the order of the request, and a class without
  // evaluations gets a row of zeros instead of being dropped.
  auto twice = ok("compare_classes_analysis", {{"classes", {"6emeA", "6emeA", "5emeZ"}}, {"dateMin", "01_10_2025"}});
  const std::string row =
      R"({"averageRate":75.0,"classe":"6emeA","evalCount":1,"themesPerformance":[{"successRate":50.0,"theme":"A"},)"
      R"({"successRate":100.0,"theme":"B"}],"timeline":[{"date":"01_10_2025","successRate":75.0}]})";
  EXPECT_EQ(twice, R"({"classes":[)" + row + "," + row +
                       R"(,{"averageRate":0.0,"classe":"5emeZ","evalCount":0,"themesPerformance":[],"timeline":[]}],)"
                       R"("commonThemes":[]})");
}

TEST_F(AnalysisCommands, DashboardCountsLevelsClassesMonthsAndThemes) {
  // A base that does not exist.
  json missing = {{"generatedBase", base() + "/absent"}};
  // An absent base gives an empty list, whereas an existing one, further down, lists levels even
  // when they hold no series.
  EXPECT_EQ(ok("get_levels_summary", missing), "[]");
  EXPECT_EQ(ok("get_dashboard_stats", missing), R"({"levels":[],"themesByLevel":{},"totalQuestions":0,"levelStats":[]})");
  EXPECT_EQ(ok("get_level_stats", {{"generatedBase", base() + "/absent"}, {"levelId", "6eme"}}),
            R"({"levelId":"6eme","totalSeries":0,"seriesByMonth":[],"themes":[]})");

  // Three sets of three questions: B counts 6 and A counts 3, so a theme repeated within a set
  // counts each time.
  month("5eme", "database_2025_09.json", {"01_09_2025", "02_09_2025", "03_09_2025"}, {"B", "A", "B"});
  // Blank themes: these two sets count as series of October, but their four questions appear
  // neither among the themes nor in the total the percentages are taken from.
  month("5eme", "database_2025_10.json", {"01_10_2025", "02_10_2025"}, {" ", ""});
  // An empty but readable month is listed with a count of 0, while the next file, cut off in the
  // middle, does not appear at all.
  vz::test::write_file(dir_.path() / "5eme/database/database_2025_11.json", "{}");
  vz::test::write_file(dir_.path() / "5eme/database/database_2025_12.json", "{\"x\": ");
  // The capital letter keeps this file out of the figures.
  month("5eme", "Database_2026_01.json", {"01_01_2026"}, {"A"});
  // Nothing follows the prefix, so its set is counted under an empty month. Its theme keeps the
  // leading space and stays apart from "A".
  month("5eme", "database_.json", {"01_01_2026"}, {" A"});
  month("2GT", "database_2025_09.json", {"01_09_2025", "02_09_2025", "03_09_2025", "04_09_2025"}, {"Vecteurs"});

  auto summary = ok("get_levels_summary", {});
  EXPECT_NE(summary.find(R"({"levelId":"5eme","levelName":"5eme","totalSeries":6,"color":"#FF8E53"})"), std::string::npos);
  EXPECT_NE(summary.find(R"({"levelId":"Tle","levelName":"Tle","totalSeries":0,"color":"#95A5A6"}])"), std::string::npos);

  // Six series: 1 + 3 + 2 + 0. The percentages are over 10 themed questions. The themes are sorted
  // by count, while the number passed to `palette_color` follows the byte order of their names: "
  // A" 0, "A" 1, "B" 2.
  EXPECT_EQ(ok("get_level_stats", {{"levelId", "5eme"}}),
            R"({"levelId":"5eme","totalSeries":6,"seriesByMonth":[{"month":"","count":1},)"
            R"({"month":"2025_09","count":3},{"month":"2025_10","count":2},{"month":"2025_11","count":0}],)"
            R"("themes":[{"theme":"B","count":6,"percentage":60.000004,"color":")" +
                vz::evaluation::palette_color("B", 2) +
                R"("},{"theme":"A","count":3,"percentage":30.000002,"color":")" +
                vz::evaluation::palette_color("A", 1) + R"("},{"theme":" A","count":1,"percentage":10.0,"color":")" +
                vz::evaluation::palette_color(" A", 0) + R"("}]})");
  // Here a path that climbs out gets empty figures, not an error.
  EXPECT_EQ(ok("get_level_stats", {{"levelId", "../5eme"}}),
            R"({"levelId":"../5eme","totalSeries":0,"seriesByMonth":[],"themes":[]})");

  // Planned classes: a 2GT class without subfolder is listed under its id; a second one of the same
  // folder is not, nor one whose folder is a standard level.
  vz::models::PlanningConfig plan;
  plan.classes["2GT-A"] = {"Seconde A", "2GT", std::nullopt, {}, {}, std::nullopt, std::nullopt};
  // It has a colour of its own, which would be visible if it were listed. Listing it would count
  // the four series of the 2GT folder a second time.
  plan.classes["2GT-B"] = {"Seconde B", "2GT", std::nullopt, {}, {}, std::string("#123456"), std::nullopt};
  plan.classes["6-A"] = {"Sixieme A", "6eme", std::nullopt, {}, {}, std::nullopt, std::nullopt};
  ASSERT_TRUE(vz::models::save_planning_file(plan, dir_.path() / "planning.json"));
  auto dash = ok("get_dashboard_stats", {});
  // The dashboard leaves out levels without series, so it starts at 5eme, while the summary also
  // shows those at zero.
  EXPECT_TRUE(dash.starts_with(R"({"levels":[{"levelId":"5eme","levelName":"5eme","totalSeries":6,"color":"#FF8E53"},)"
                               R"({"levelId":"2GT-A","levelName":"Seconde A","totalSeries":4,"color":"#45B7D1"}],)"
                               R"("themesByLevel":{"2GT-A":[)"))
      << dash;
  EXPECT_NE(dash.find(R"("2GT-A":[{"theme":"Vecteurs","count":4,"percentage":100.0,)"), std::string::npos) << dash;
  // 10 themed questions in 5eme plus 4 in 2GT; the four with a blank theme are not included.
  EXPECT_NE(dash.find(R"("totalQuestions":14,"levelStats":[)"), std::string::npos) << dash;
  // The screen's per-line figures come with the statistics, as get_level_stats answers them.
  EXPECT_EQ(dash.substr(dash.find(R"("levelStats":)")),
            R"("levelStats":[)" + ok("get_level_stats", {{"levelId", "5eme"}}) + "," +
                ok("get_level_stats", {{"levelId", "2GT-A"}}) + "]}");

  // The WebSocket methods answer the same records with their keys in byte order.
  auto ws = remote("get_level_stats", {{"generated_base", base()}, {"level_id", "2GT"}});
  // Fatal, because on failure `text` holds an error message and the comparison below would say
  // nothing useful.
  ASSERT_TRUE(ws.ok) << ws.text;
  EXPECT_EQ(ws.text, R"({"levelId":"2GT","seriesByMonth":[{"count":4,"month":"2025_09"}],)"
                     R"("themes":[{"color":")" + vz::evaluation::palette_color("Vecteurs", 0) +
                         R"(","count":4,"percentage":100.0,"theme":"Vecteurs"}],"totalSeries":4})");
  auto ws_dash = remote("get_dashboard_stats", {{"generated_base", base()}});
  ASSERT_TRUE(ws_dash.ok) << ws_dash.text;
  EXPECT_TRUE(ws_dash.text.starts_with(R"({"levels":[{"color":"#FF8E53","levelId":"5eme","levelName":"5eme","totalSeries":6},)"))
      << ws_dash.text;
  auto ws_sum = remote("get_levels_summary", {{"generated_base", base()}});
  EXPECT_TRUE(ws_sum.text.starts_with(R"([{"color":"#FF6B6B","levelId":"6eme","levelName":"6eme","totalSeries":0},)"))
      << ws_sum.text;

  // An invalid planning only drops the planned classes.
  vz::test::write_file(dir_.path() / "planning.json", "{ invalid");
  // The class disappears from the whole answer, including the themes and the statistics, and the
  // figures of the standard levels remain.
  EXPECT_EQ(ok("get_dashboard_stats", {}).find("2GT-A"), std::string::npos);
  EXPECT_NE(ok("get_dashboard_stats", {}).find(R"("levelId":"5eme")"), std::string::npos);
}

// A series saved again after its class had one folder lies in the level folder, and its older copy
// stays in the folder named after the class (the class's id, or its subfolder), with other content.
// Every figure counts it once, from the level folder's copy, as the generator opens it.
TEST_F(AnalysisCommands, ASeriesKeptInTwoFoldersCountsOnceFromTheLevelFolder) {
  // Builds a series as it stands in the month file. Its questions share one statement, so that
  // statement alone tells which of the two copies was read.
  auto set = [](const std::string& date, const std::string& text, const std::vector<std::string>& themes) {
    json questions = json::object();
    int q = 0;
    for (const auto& t : themes)
      questions["question" + std::to_string(++q)] = {{"theme", t}, {"enonce", text}, {"reponse", "r"}, {"details", "d"},
                                                     {"prompt", ""}};
    return json{{"classe", "4a"}, {"date", date}, {"questions", questions}};
  };
  struct Case {
    const char* how;
    std::optional<std::string> subfolder;
  };
  // Two plannings that lead to the same older folder, "4a": by the class id when no subfolder is
  // set, or by the subfolder itself. The files and the expected figures are identical.
  for (const Case& c : {Case{"folder named after the class id", std::nullopt}, Case{"the class's subfolder", "4a"}}) {
    SCOPED_TRACE(c.how);
    // `dir_` lasts for the whole test, so it is emptied between the two cases to leave nothing of
    // the first one behind.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    vz::test::write_file(dir_.path() / "planning.json", vz::test::december_class_planning(json::array(), c.subfolder).dump(2));
    // The level folder: 17/12 saved again (two "Fonctions" questions), 10/12 made there.
    vz::test::write_file(dir_.path() / "4eme/database/database_2026_12.json",
                         json{{"ZR_17_12_2026_4a", set("17_12_2026", "Nouveau", {"Fonctions", "Fonctions"})},
                              {"ZR_10_12_2026_4a", set("10_12_2026", "Fait ici", {"Calcul"})}}
                             .dump());
    // The older folder: 17/12 as it was (one "Calcul" question), and 03/12 kept only there.
    vz::test::write_file(dir_.path() / "4a/database/database_2026_12.json",
                         json{{"ZR_17_12_2026_4a", set("17_12_2026", "Ancien", {"Calcul"})},
                              {"ZR_03_12_2026_4a", set("03_12_2026", "Avant", {"Geometrie"})}}
                             .dump());

    // The dashboard: three series, the themes of the level folder's copy, no second line for the class.
    const json dash = json::parse(ok("get_dashboard_stats", {}));
    // Summed over every line: 17/12 counted twice would give 4, whether it was added to 4eme or
    // shown on a line of its own.
    std::uint32_t all_lines = 0;
    for (const auto& l : dash["levels"]) all_lines += l["totalSeries"].get<std::uint32_t>();
    EXPECT_EQ(all_lines, 3u) << dash.dump();
    // Fatal, since the next check reads the first element.
    ASSERT_EQ(dash["levels"].size(), 1u) << dash.dump();
    EXPECT_EQ(dash["levels"][0]["levelId"], "4eme");
    // Two questions on 17/12, one on 10/12, one on 03/12. Adding the older copy would give 5, and
    // using it in place of the new one would give 3.
    EXPECT_EQ(dash["totalQuestions"], 4);
    std::map<std::string, int> themes;
    for (const auto& t : dash["themesByLevel"]["4eme"]) themes[t["theme"].get<std::string>()] = t["count"].get<int>();
    // Calcul comes from 10/12 alone; a second one would betray the older copy of 17/12.
    EXPECT_EQ(themes, (std::map<std::string, int>{{"Calcul", 1}, {"Fonctions", 2}, {"Geometrie", 1}}));
    const json level = json::parse(ok("get_level_stats", {{"levelId", "4eme"}}));
    EXPECT_EQ(level["totalSeries"], 3);
    EXPECT_EQ(level["seriesByMonth"], json::parse(R"([{"month":"2026_12","count":3}])"));
    EXPECT_EQ(dash["levelStats"], json::array({level}));
    // The summary also holds other levels, so the line of 4eme is picked out before its count is
    // checked.
    for (const auto& l : json::parse(ok("get_levels_summary", {})))
      if (l["levelId"] == "4eme") EXPECT_EQ(l["totalSeries"], 3);

    // The history lists 17/12 once, with the level folder's copy; the generator opens that copy.
    const json dates = json::parse(ok("list_available_dates", {{"classe", "4a"}, {"year", "2026"}, {"month", "12"}}));
    // Counts how often each date comes up, so a date listed twice would show as 2 instead of being
    // hidden by the map.
    std::map<std::string, int> listed;
    for (const auto& i : dates["items"]) listed[i["date"].get<std::string>()] += 1;
    EXPECT_EQ(listed, (std::map<std::string, int>{{"03_12_2026", 1}, {"10_12_2026", 1}, {"17_12_2026", 1}}));
    const json opened = json::parse(ok("load_question_set_from_database", {{"classe", "4a"}, {"date", "17_12_2026"}}));
    EXPECT_EQ(opened["questions"][0]["enonce"], "Nouveau");

    // The planning: three sessions generated, three stored dates, 17/12 with the new copy's theme.
    const json counted = json::parse(ok("count_period_sessions", {{"classId", "4a"}, {"periodIndex", 0}}));
    // Two sessions come from the level folder and one from the older folder, so dates kept only
    // there are still found.
    EXPECT_EQ(counted["generatedSessions"], 3);
    EXPECT_EQ(counted["itemCount"], 3);
    const json by_period = json::parse(ok("get_class_sessions_by_period", {{"classId", "4a"}}));
    // The checks sit inside a condition: without this flag the test would pass even if 17/12 were
    // missing from every period.
    bool seen = false;
    for (const auto& p : by_period["periods"])
      for (const auto& s : p["sessions"])
        if (s["date"] == "17_12_2026") {
          seen = true;
          EXPECT_EQ(s["status"], "generated");
          // The new copy has two questions on Fonctions, but a session names each of its themes
          // once.
          EXPECT_EQ(s["themes"], json::array({"Fonctions"}));
        }
    EXPECT_TRUE(seen) << by_period.dump();
  }
}
