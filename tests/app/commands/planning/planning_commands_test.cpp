// The planning commands on a temporary copy of a fixture base (two classes, one with two Monday
// slots, a reuse rule, a five-period progression, month files and PDFs), all through the dispatcher,
// and the four WebSocket methods through the router.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/models/month_file_cache.hpp"
#include "core/models/planning.hpp"
#include "core/util/log.hpp"
#include "core/util/time.hpp"
#include "tests/app/commands/planning/harness.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

class PlanningBase : public ::testing::Test {
 protected:
  // The copy has to come first, because canonical() fails on a path that does not exist. base_
  // holds the resolved spelling, and some tests compare the absolute paths in answers with strings
  // built from it.
  void SetUp() override {
    fs::copy(vz::test::fixtures_dir() / "planning" / "base", dir_ / "base", fs::copy_options::recursive);
    base_ = fs::canonical(dir_ / "base").string();
  }
  // Builds the arguments of a dispatcher command: the given fields plus generatedBase, which
  // replaces a value already there. Router calls do not go through it, since they spell the key
  // generated_base.
  json args(json extra = json::object()) {
    extra["generatedBase"] = base_;
    return extra;
  }
  // The raw text of the file, not its parsed form. Comparing it before and after a refused command
  // shows that nothing was written, not even the same document laid out differently.
  std::string planning_text() { return vz::test::read_file(fs::path(base_) / "planning.json"); }

  vz::test::TempDir dir_;
  std::string base_;
  vz::test::PlanningHarness h_;
};

// With no key, the elements themselves must be strings. With a key, each element must be an object
// that holds a string under it. The order of the array is kept.
std::vector<std::string> strings(const ordered_json& a, const char* key = nullptr) {
  std::vector<std::string> out;
  for (const auto& e : a) out.push_back(key ? e[key].get<std::string>() : e.get<std::string>());
  return out;
}

// ---------------------------------------------------------------- progress

TEST_F(PlanningBase, ProgressWithCompletedReusedAndMissingSessions) {
  // The 14 sessions of 5A are five Mondays with two slots each and four Thursdays. The percentages
  // count reused sessions as done: 4B gets (1 + 1) / 5 = 40, and overall (6 + 1) / 19 = 36.842106.
  // totalCompleted does not count them, so 6 completed and 12 remaining leave one of the 19, the
  // reused session of 4B.
  auto status = h_.ok("get_planning_status", args());
  // 5A: 14 sessions in September, 5 with a series of their date in the 5eme folder (01 twice, 04,
  // 22 twice). 4B: 16/09 completed in 4eme, 02/09 reused from 5A's folder, three missing.
  EXPECT_EQ(status.dump(),
            R"({"classes":[)"
            R"({"classId":"4B","label":"4eme B","level":"4eme","color":"#95A5A6","totalSessions":5,"completedSessions":1,)"
            R"("reusedSessions":1,"remainingSessions":3,"completionPercent":40.0,"nextMissing":[)"
            R"({"date":"09_09_2025","day":"mar","slot":2,"reuseFrom":{"sourceClass":"5A","sourceDay":"lun","sourceSlot":1}},)"
            R"({"date":"23_09_2025","day":"mar","slot":2,"reuseFrom":{"sourceClass":"5A","sourceDay":"lun","sourceSlot":1}},)"
            R"({"date":"30_09_2025","day":"mar","slot":2,"reuseFrom":{"sourceClass":"5A","sourceDay":"lun","sourceSlot":1}}]},)"
            R"({"classId":"5A","label":"5eme A","level":"5eme","color":"#E74C3C","totalSessions":14,"completedSessions":5,)"
            R"("reusedSessions":0,"remainingSessions":9,"completionPercent":35.714287,"nextMissing":[)"
            R"({"date":"08_09_2025","day":"lun","slot":1},{"date":"08_09_2025","day":"lun","slot":3},)"
            R"({"date":"11_09_2025","day":"jeu","slot":2},{"date":"15_09_2025","day":"lun","slot":1},)"
            R"({"date":"15_09_2025","day":"lun","slot":3},{"date":"18_09_2025","day":"jeu","slot":2},)"
            R"({"date":"25_09_2025","day":"jeu","slot":2},{"date":"29_09_2025","day":"lun","slot":1},)"
            R"({"date":"29_09_2025","day":"lun","slot":3}]}],)"
            R"("totalSessions":19,"totalCompleted":6,"totalRemaining":12,"overallPercent":36.842106})");

  // The single-class answer must be the same text as the entry of that class in the full answer,
  // key order included. 4B comes first in the list, before 5A.
  auto one = h_.ok("get_class_planning_status", args({{"classId", "4B"}}));
  EXPECT_EQ(one.dump(), status["classes"][0].dump());
  EXPECT_EQ(h_.error("get_class_planning_status", args({{"classId", "9Z"}})),
            "Classe '9Z' introuvable dans la planification");

  // Through the router: the same record as a value, percentages widened, keys sorted.
  auto remote = h_.remote("get_planning_status", {{"generated_base", base_}});
  ASSERT_TRUE(remote.ok) << remote.text();
  const std::string text = remote.text();
  // The same single-precision value as above, printed with the digits of a double: 36.842106
  // becomes 36.842105865478516. A front end reading both channels sees a difference in the text,
  // not in the number.
  EXPECT_NE(text.find(R"("overallPercent":36.842105865478516)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("completionPercent":35.71428680419922)"), std::string::npos) << text;
  // Sorted keys put color right after classId, where the dispatcher's answer has label.
  EXPECT_TRUE(text.starts_with(R"({"classes":[{"classId":"4B","color":"#95A5A6","completedSessions":1,)")) << text;
}

// The status keeps what it read of the month files between calls: each change shows at the next
// call, and every answer is, byte for byte, the one of a call that reads every file afresh.
TEST_F(PlanningBase, ProgressSeesEveryChangeOfTheMonthFilesAtTheNextCall) {
  const fs::path base(base_);
  // Walks the folder again at each call, so that a month file added or removed by the test is
  // taken into account. Only regular files directly inside a folder named database count.
  auto month_files = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(base))
      if (e.is_regular_file() && e.path().parent_path().filename() == "database") out.push_back(e.path());
    return out;
  };
  // Dated a day back, as the months of a year in use are: what may be kept between calls.
  auto settle = [](const fs::path& f) { fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(24)); };
  // This must come before the first status call. The files have just been copied, and only an
  // older date puts them in the state where a reading may be kept; with fresh dates the test could
  // pass without ever using a kept one.
  for (const auto& f : month_files()) settle(f);
  // The reference answer: what was kept of every month file is dropped first, so the status has to
  // read them all again.
  auto cold = [&] {
    for (const auto& f : month_files()) vz::models::forget_month_file(f);
    return h_.ok("get_planning_status", args()).dump();
  };
  // The first call meets the change and may keep what it reads, and the second may answer from
  // what was kept. Only the second answer is returned, the one that a stale reading would spoil.
  auto warm = [&] {
    h_.ok("get_planning_status", args());
    return h_.ok("get_planning_status", args()).dump();
  };
  // Packs each class into one number, completed times ten plus reused, in the order of the answer.
  // 21 means two completed and one reused. This holds as long as a class has fewer than ten reused
  // sessions.
  auto counts = [](const std::string& text) {
    std::vector<int> out;
    const json status = json::parse(text);
    for (const auto& c : status["classes"]) out.push_back(c["completedSessions"].get<int>() * 10 + c["reusedSessions"].get<int>());
    return out;
  };
  // Here and below, warm() is taken before cold(). The other way round, cold() would already have
  // dropped the kept readings, and warm() would no longer show whether a change is noticed.
  const std::string first = warm();
  EXPECT_EQ(first, cold());
  EXPECT_EQ(counts(first), (std::vector<int>{11, 50}));  // 4B: 1 own + 1 reused; 5A: 5 own

  // Written by hand in the folder named after 4B (before it had its level folder), an old time, the
  // details left empty: 4B's 23/09 is done.
  const fs::path older = base / "4B" / "database" / "database_2025_09.json";
  vz::test::write_file(older, R"({"ZR_23_09_2025_4B": {"classe": "4B", "date": "23_09_2025", "questions": {)"
                              R"("question1": {"theme": "Calcul", "enonce": "3 x 4", "reponse": "12", "details": "", "prompt": ""}}}})");
  settle(older);
  const std::string added = warm();
  // 4B goes from 11 to 21: its own 16/09, now 23/09 as well, and still one reused session. 5A does
  // not move, since the new file lies in 4B's folder.
  EXPECT_EQ(counts(added), (std::vector<int>{21, 50}));
  EXPECT_EQ(added, cold());

  // Edited in place with its size and time put back: 5A's 04/09 loses its only statement.
  const fs::path september = base / "5eme" / "database" / "database_2025_09.json";
  // Taken before the file is rewritten, because writing changes it. It is put back afterwards.
  const auto when = fs::last_write_time(september);
  std::string text = vz::test::read_file(september);
  const auto at = text.find(R"("enonce":"Cube")");
  // Without this stop, a fixture that no longer holds the text would make replace() throw on an
  // invalid position instead of failing with a clear message.
  ASSERT_NE(at, std::string::npos);
  // Both strings are 15 characters long, four spaces standing in for the four letters, so the size
  // of the file stays the same. With the time put back too, a check of size and date alone would
  // still answer 50 for 5A instead of 40.
  text.replace(at, 15, R"("enonce":"    ")");
  vz::test::write_file(september, text);
  fs::last_write_time(september, when);
  const std::string edited = warm();
  EXPECT_EQ(counts(edited), (std::vector<int>{21, 40}));
  EXPECT_EQ(edited, cold());

  // Removed: 4B's 23/09 is to prepare again.
  fs::remove(older);
  const std::string removed = warm();
  // What was read from the removed file must not be counted any more, so 4B is back to 11. 5A
  // stays at 40, since the edit made above is still in place.
  EXPECT_EQ(counts(removed), (std::vector<int>{11, 40}));
  EXPECT_EQ(removed, cold());
}

// A month file written by hand whose questions lack "prompt" reads as every reader reads it: its
// series counts. One whose question lacks its answer does not read: none of its series counts, the
// log says once which file and why, and the file stays as it was.
TEST_F(PlanningBase, AMonthFileWithoutPromptsCountsAndOneThatDoesNotReadIsSaid) {
  // Keeps the last 64 log lines in memory. It is attached to the logger that has this name, so the
  // test reads what the command itself logs.
  auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  auto log = vz::util::logger("va_vodaze::commands::questions");
  log->sinks().push_back(ring);
  // Filters on the wording of the message, so other lines from the same logger do not disturb the
  // count.
  auto warnings = [&] {
    std::vector<std::string> out;
    for (const auto& line : ring->last_formatted())
      if (line.find("Fichier mensuel ignoré") != std::string::npos) out.push_back(line);
    return out;
  };
  const fs::path hand = fs::path(base_) / "4B" / "database" / "database_2025_09.json";
  // The argument is a piece of JSON placed after the statement, with its leading comma; an empty
  // one leaves the reponse key out altogether. Neither variant has a prompt key. The date is set
  // back a day after each write, and the text is returned so that the file can be compared with it
  // later.
  auto write = [&](const std::string& answer) {
    const std::string text = R"({"ZR_23_09_2025_4B": {"classe": "4B", "date": "23_09_2025", "questions": {)"
                             R"("question1": {"theme": "Calcul", "enonce": "3 x 4")" + answer + R"(, "details": ""}}}})";
    vz::test::write_file(hand, text);
    fs::last_write_time(hand, fs::file_time_type::clock::now() - std::chrono::hours(24));
    return text;
  };
  auto completed_4b = [&] { return h_.ok("get_planning_status", args())["classes"][0]["completedSessions"].get<int>(); };
  write(R"(, "reponse": "12")");
  // Two sessions: 16/09 from the fixture and 23/09 from the file just written.
  EXPECT_EQ(completed_4b(), 2);
  EXPECT_TRUE(warnings().empty());

  const std::string text = write("");
  // The same call is made twice on purpose. Both must leave 23/09 out, yet the single warning
  // expected below shows that the second call does not repeat it.
  EXPECT_EQ(completed_4b(), 1);
  EXPECT_EQ(completed_4b(), 1);
  const auto said = warnings();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(hand.string()), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("reponse"), std::string::npos) << said[0];
  EXPECT_EQ(vz::test::read_file(hand), text);
  // The logger is shared by name and outlives this test, so the sink is taken off again. Otherwise
  // later tests would go on writing into this buffer.
  auto& sinks = log->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), ring), sinks.end());
}

// Classes that yield no session, or whose reuse source is not a class, must still give a plain
// record, with no error and no division by zero.
TEST_F(PlanningBase, ProgressOfOddClasses) {
  // A bad validity, Sunday-only slots, an empty colour, a rule whose source names no class.
  auto cfg = vz::models::load_planning_file(fs::path(base_) / "planning.json");
  ASSERT_TRUE(cfg);
  // 31 February does not exist. The status then counts zero sessions at 0.0 percent, whereas the
  // session detail command reports such a date as an error. The empty colour comes back as an
  // empty string and is not replaced by a default.
  cfg->classes["X1"] = {"bad", "5eme", std::nullopt, {{"lun", 1}}, {"01_09_2025", "31_02_2025"}, "", std::nullopt};
  // September 2025 has four Sundays, so the total of 0 comes from the day itself, under its short
  // name as well as its long one.
  cfg->classes["X2"] = {"sun", "5eme", std::nullopt, {{"dim", 1}, {"Dimanche", 2}}, {"01_09_2025", "30_09_2025"},
                        std::nullopt, std::nullopt};
  // The validity is a single day, 2 September 2025, which is a Tuesday, so there is exactly one
  // session. Covered by the rule added below, it gives 1 of 1, hence 100.0.
  cfg->classes["X3"] = {"orphan", "nowhere", std::nullopt, {{"mar", 1}}, {"02_09_2025", "02_09_2025"}, std::nullopt,
                        std::nullopt};
  cfg->reuse_rules.push_back({"X3", "mar", 1, "5eme", "lun", 1});  // no class 5eme: its folder is looked at
  ASSERT_TRUE(vz::models::save_planning_file(*cfg, fs::path(base_) / "planning.json"));
  auto x1 = h_.ok("get_class_planning_status", args({{"classId", "X1"}}));
  EXPECT_EQ(x1.dump(), R"({"classId":"X1","label":"bad","level":"5eme","color":"","totalSessions":0,)"
                       R"("completedSessions":0,"reusedSessions":0,"remainingSessions":0,"completionPercent":0.0,"nextMissing":[]})");
  EXPECT_EQ(h_.ok("get_class_planning_status", args({{"classId", "X2"}}))["totalSessions"], 0);
  auto x3 = h_.ok("get_class_planning_status", args({{"classId", "X3"}}));
  EXPECT_EQ(x3["reusedSessions"], 1);
  EXPECT_EQ(x3["completionPercent"].dump(), "100.0");

  // A base without planning.json is not an error: the list is empty, the totals are zero and the
  // percentage is 0.0.
  vz::test::TempDir empty;
  EXPECT_EQ(h_.ok("get_planning_status", {{"generatedBase", empty.path().string()}}).dump(),
            R"({"classes":[],"totalSessions":0,"totalCompleted":0,"totalRemaining":0,"overallPercent":0.0})");
  EXPECT_EQ(h_.error("get_planning_status", {{"generatedBase", "/tmp/../etc"}}),
            "Chemin invalide '/tmp/../etc' : Chemin invalide : traversée de répertoire interdite");
}

// A validity that runs for hundreds of thousands of years must not make the command walk through
// every week of it.
TEST_F(PlanningBase, FarFutureValidityAnswersPromptly) {
  ASSERT_TRUE(h_.ok("upsert_planning_class",
                    args({{"classId", "5A"},
                          {"classConfig", {{"label", "5eme A"}, {"level", "5eme"}, {"schedule", {{{"day", "lun"}, {"slot", 1}}}},
                                           {"validity", {{"start", "01_09_2025"}, {"end", "31_12_999999"}}}}}}))
                  .is_null());
  // The answer comes (the harness's ceiling) and counts the bounded range's sessions.
  auto s = h_.ok("get_class_planning_status", args({{"classId", "5A"}}));
  // One Monday slot gives about 52 sessions a year, so more than 100 shows that the range is cut
  // well after the first year and that the class is not simply answered with zero.
  EXPECT_GT(s["totalSessions"].get<int>(), 100);
}

// ---------------------------------------------------------------- session views

TEST_F(PlanningBase, SessionDetailViews) {
  // The counts overlap: the two compiled sessions are also among the five generated. The total is
  // the 14 of the progress test, and generated equals its completed count.
  auto details = h_.ok("get_class_session_details", args({{"classId", "5A"}}));
  EXPECT_EQ(details["total"], 14);
  EXPECT_EQ(details["generated"], 5);
  EXPECT_EQ(details["compiled"], 2);
  EXPECT_EQ(details["sessions"][0].dump(),
            R"({"date":"01_09_2025","dayName":"lun","weekNumber":36,"month":9,"monthName":"Septembre","year":2025,)"
            R"("status":"compiled","themes":["Fractions","Aires","Volumes"]})");
  EXPECT_EQ(details["sessions"][1]["status"], "compiled");  // the second Monday slot of the same date
  EXPECT_EQ(details["sessions"][2]["status"], "generated");  // 04/09, no PDF
  // Sessions are listed by date with one entry per slot: 0 and 1 are 01/09, 2 is 04/09, 3 and 4
  // are 08/09, so 5 is 11/09.
  EXPECT_EQ(details["sessions"][5]["date"], "11_09_2025");
  EXPECT_EQ(details["sessions"][5]["status"], "missing");  // a PDF without a series stays missing

  auto period = h_.ok("get_period_session_details", args({{"classId", "5A"}, {"periodIndex", 0}}));
  // periodIndex counts from zero. October adds 7 sessions to the 14 of September: Mondays 6 and 13
  // with two slots each, and Thursdays 2, 9 and 16.
  EXPECT_EQ(period["total"], 21);  // September and 1-17 October

  auto count = h_.ok("count_period_sessions", args({{"classId", "5A"}, {"periodIndex", 0}}));
  EXPECT_EQ(count["totalSessions"], 21);
  EXPECT_EQ(count["generatedSessions"], 5);
  EXPECT_EQ(count["compiledSessions"], 2);
  // The stored dates of 5A's own series and of the level's (01, 02, 04, 22/09); "5eme A" is not 5A.
  EXPECT_EQ(count["itemCount"], 4);
  // One date per session, not per day: 01/09 appears twice because 5A has two Monday slots.
  auto dates = strings(count["sessionDates"]);
  EXPECT_EQ(std::vector<std::string>(dates.begin(), dates.begin() + 3),
            (std::vector<std::string>{"01_09_2025", "01_09_2025", "04_09_2025"}));
  // 21 sessions less the 5 generated. A date is repeated here too when both of its slots are
  // missing.
  EXPECT_EQ(count["missingDates"].size(), 16u);

  // 4B borrows 5A's progression through the reuse rule.
  EXPECT_EQ(h_.ok("count_period_sessions", args({{"classId", "4B"}, {"periodIndex", 4}}))["totalSessions"], 11);

  {
    // 10 November 2025 at noon: inside the second period.
    vz::util::FixedClock clock(vz::util::SystemTime(std::chrono::sys_days(std::chrono::year(2025) / 11 / 10)) +
                               std::chrono::hours(12));
    // The fixed time holds only while this object lives, and the surrounding braces end it before
    // the refusals below. clock.set() further down moves the same installed clock.
    vz::util::ScopedClock use(clock);
    auto overview = h_.ok("get_class_sessions_by_period", args({{"classId", "5A"}}));
    // Indexes start at zero, so 1 is the period labelled "Periode 2".
    EXPECT_EQ(overview["focusPeriodIndex"], 1);
    EXPECT_EQ(strings(overview["periods"], "label"),
              (std::vector<std::string>{"Periode 1", "Periode 2", "Periode 3", "Periode 4", "Periode 5"}));
    EXPECT_EQ(overview["periods"][0]["generated"], 5);
    EXPECT_EQ(overview["periods"][4]["index"], 4);
    // A date after the end of the last period: the focus stays on the last one, index 4, and does
    // not become empty.
    clock.set(vz::util::SystemTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 1)));
    EXPECT_EQ(h_.ok("get_class_sessions_by_period", args({{"classId", "5A"}}))["focusPeriodIndex"], 4);
  }

  struct Refusal {
    std::string command;
    json extra;
    std::string error;
  };
  // The messages show the index plus one, so 5 is reported as period 6. The largest 64-bit index
  // must then print as 18446744073709551616, a number that no longer fits in 64 bits: a plain
  // addition would wrap round to 0.
  const std::vector<Refusal> refusals = {
      {"count_period_sessions", {{"classId", "9Z"}, {"periodIndex", 0}}, "Classe 9Z introuvable"},
      {"get_period_session_details", {{"classId", "9Z"}, {"periodIndex", 0}}, "Classe 9Z non trouvée dans le planning"},
      {"get_class_session_details", {{"classId", "9Z"}}, "Classe 9Z non trouvée dans le planning"},
      {"get_class_sessions_by_period", {{"classId", "9Z"}}, "Classe 9Z non trouvée dans le planning"},
      {"count_period_sessions", {{"classId", "5A"}, {"periodIndex", 5}}, "Période 6 introuvable (max: 5)"},
      {"get_period_session_details", {{"classId", "4B"}, {"periodIndex", 18446744073709551615ull}},
       "Période 18446744073709551616 introuvable (max: 5)"},
  };
  for (const auto& r : refusals) {
    json a = args(r.extra);
    EXPECT_EQ(h_.error(r.command, a), r.error) << r.command;
  }
  // A negative index is refused as an argument, before any period is looked up, so only the name
  // of the field is checked.
  EXPECT_NE(h_.error("count_period_sessions", args({{"classId", "5A"}, {"periodIndex", -1}})).find("periodIndex"),
            std::string::npos);
}

// Each case gets past the check that stopped the one before it: no progression named, no
// progressions section, unknown id, no period, then a period with an invalid start. The order
// decides which message the teacher sees first.
TEST_F(PlanningBase, PeriodErrorsComeInOrder) {
  struct Case {
    std::string planning;
    std::string error;
  };
  // The closing brace is left out on purpose, so that each case can add a progression_id before
  // closing the class. The validity ends on an impossible date in every case, and none of the
  // period errors mentions it: the period command gets to its own checks without reporting it.
  const std::string cls = R"({"label":"5e A","level":"5eme","schedule":[["lun",1]],"validity":["01_09_2025","31_02_2025"])";
  const std::vector<Case> cases = {
      // The class by its label, as the teacher reads it.
      {R"({"version":2,"classes":{"5A":)" + cls + R"(}},"reuse_rules":[]})",
       "Aucune progression configurée pour 5e A (ni directe, ni via reuse_rules)"},
      {R"({"version":2,"classes":{"5A":)" + cls + R"(,"progression_id":"p"}},"reuse_rules":[]})",
       "Aucune configuration de progression"},
      {R"({"version":2,"classes":{"5A":)" + cls + R"(,"progression_id":"p"}},"reuse_rules":[],"progressions":{}})",
       "Progression p introuvable"},
      {R"({"version":2,"classes":{"5A":)" + cls +
           R"(,"progression_id":"p"}},"reuse_rules":[],"progressions":{"p":["p","5A","A","y",[]]}})",
       "Période 1 introuvable (max: 0)"},
      {R"({"version":2,"classes":{"5A":)" + cls +
           R"(,"progression_id":"p"}},"reuse_rules":[],"progressions":{"p":["p","5A","A","y",[["P","1_13_2025","x",[],1,true]]]}})",
       "Date invalide '1_13_2025' : format attendu DD_MM_YYYY (ex: 15_09_2025)"},
  };
  // Each case replaces the whole planning.json. The last one is still in place after the loop, and
  // the class view below is asked on it.
  for (const auto& c : cases) {
    vz::test::write_file(fs::path(base_) / "planning.json", c.planning);
    EXPECT_EQ(h_.error("count_period_sessions", args({{"classId", "5A"}, {"periodIndex", 0}})), c.error) << c.planning;
  }
  // The class views read the validity: its bad end is reported.
  EXPECT_EQ(h_.error("get_class_session_details", args({{"classId", "5A"}})),
            "Date invalide '31_02_2025' : format attendu DD_MM_YYYY (ex: 15_09_2025)");
}

// ---------------------------------------------------------------- detection and levels

TEST_F(PlanningBase, DetectionAndLevels) {
  // Folders that test the name rules: a hidden one, which must not be listed although it has a
  // database folder, one with another case and a suffix after a space, and one where a digit
  // directly follows the level name.
  fs::create_directories(fs::path(base_) / ".git" / "database");
  fs::create_directories(fs::path(base_) / "5EME B" / "database");
  fs::create_directories(fs::path(base_) / "5eme2" / "database");
  auto found = h_.ok("detect_existing_classes", args());
  EXPECT_EQ(strings(found, "folderName").front(), "5eme");
  EXPECT_EQ(found[0].dump(), R"({"folderName":"5eme","level":"5eme","suggestedLabel":"5eme","seriesCount":5})");
  // Sorted before comparing, because the test does not fix the order of folders with the same
  // number of series. What it does fix is that 5eme with 5 comes first and 4eme with 1 second.
  std::vector<std::string> names = strings(found, "folderName");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"4eme", "5EME B", "5eme", "5eme2"}));
  EXPECT_EQ(found[1]["seriesCount"], 1);  // 4eme, before the empty folders
  // The folder name is compared without regard to case and may go on after a space, so "5EME B"
  // matches 5eme while "5eme2" does not. The filter itself must be spelled exactly: "5EME" finds
  // nothing.
  auto filtered = h_.ok("detect_existing_classes", args({{"levelFilter", "5eme"}}));
  names = strings(filtered, "folderName");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"5EME B", "5eme"}));
  EXPECT_EQ(h_.ok("detect_existing_classes", args({{"levelFilter", "5EME"}})).size(), 0u);

  // Called without a base: the levels are a fixed list and do not depend on any folder.
  EXPECT_EQ(h_.ok("get_class_levels", json::object()).dump(),
            R"([{"id":"6eme","name":"6eme"},{"id":"5eme","name":"5eme"},{"id":"4eme","name":"4eme"},)"
            R"({"id":"3eme","name":"3eme"},{"id":"2nde","name":"2nde"},{"id":"1ere","name":"1ere"},{"id":"Tle","name":"Tle"}])");
  auto remote = h_.remote("get_class_levels", json::object());
  ASSERT_TRUE(remote.ok);
  EXPECT_EQ(remote.value.size(), 7u);
}

// The mode depends on the classes of the level: none, a single one or a master that feeds all the
// others (auto), or several among which the teacher has to choose. The level is compared with its
// exact case.
TEST_F(PlanningBase, LevelResolutionModes) {
  EXPECT_EQ(h_.ok("resolve_class_for_level", args({{"level", "4eme"}})).dump(),
            R"({"mode":"auto","autoClassId":"4B","autoClassLabel":"4eme B","candidates":[]})");
  EXPECT_EQ(h_.ok("resolve_class_for_level", args({{"level", "5EME"}})).dump(), R"({"mode":"none","candidates":[]})");

  // The validity is "a" to "b", which are not dates: this command must answer without interpreting
  // them.
  auto cls = [](const std::string& days) {
    return R"({"label":"L","level":"5eme","schedule":)" + days + R"(,"validity":["a","b"]})";
  };
  // The parameters run from source to target, but the stored rule starts with its target, so they
  // are swapped here.
  auto rule = [](const std::string& from, const std::string& to) {
    return "[\"" + to + "\",\"lun\",1,\"" + from + "\",\"lun\",1]";
  };
  struct Case {
    std::vector<std::string> classes;
    std::vector<std::pair<std::string, std::string>> rules;  // source -> target
    std::string answer;
  };
  // With the rule 5A to 5B, 5A feeds every other class and is chosen. Once 5C is there and not
  // fed, the choice is left open and 5A is only marked as master. In the last case 5B and 5C each
  // feed the two others, and 5C is the answer.
  const std::vector<Case> cases = {
      {{"5A", "5B"}, {{"5A", "5B"}}, R"({"mode":"auto","autoClassId":"5A","autoClassLabel":"L","candidates":[]})"},
      {{"5A", "5B"}, {},
       R"({"mode":"choose","candidates":[{"classId":"5A","label":"L","isMaster":false,"scheduleSummary":"Mar, Jeu, Vendredi"},)"
       R"({"classId":"5B","label":"L","isMaster":false,"scheduleSummary":"Mar, Jeu, Vendredi"}]})"},
      {{"5A", "5B", "5C"}, {{"5A", "5B"}},
       R"({"mode":"choose","candidates":[{"classId":"5A","label":"L","isMaster":true,"scheduleSummary":"Mar, Jeu, Vendredi"},)"
       R"({"classId":"5B","label":"L","isMaster":false,"scheduleSummary":"Mar, Jeu, Vendredi"},)"
       R"({"classId":"5C","label":"L","isMaster":false,"scheduleSummary":"Mar, Jeu, Vendredi"}]})"},
      {{"5A", "5B", "5C"}, {{"5B", "5A"}, {"5B", "5C"}, {"5C", "5A"}, {"5C", "5B"}},
       R"({"mode":"auto","autoClassId":"5C","autoClassLabel":"L","candidates":[]})"},
  };
  for (const auto& c : cases) {
    std::string text = R"({"version":2,"classes":{)";
    // The schedule tests the summary as well: Tuesday is listed twice and shown once, in order of
    // first appearance; mardi and jeudi are shortened, while Vendredi, with its capital, is kept
    // as written.
    for (std::size_t k = 0; k < c.classes.size(); ++k)
      text += (k ? "," : "") + ("\"" + c.classes[k] + "\":" + cls(R"([["mardi",1],["jeudi",2],["mardi",3],["Vendredi",1]])"));
    text += R"(},"reuse_rules":[)";
    for (std::size_t k = 0; k < c.rules.size(); ++k) text += (k ? "," : "") + rule(c.rules[k].first, c.rules[k].second);
    text += "]}";
    vz::test::write_file(fs::path(base_) / "planning.json", text);
    EXPECT_EQ(h_.ok("resolve_class_for_level", args({{"level", "5eme"}})).dump(), c.answer) << text;
  }

  // The progression here has the six fields of a period, so the document does not parse. Only the
  // start of the message is compared, as the rest carries the details of the parser.
  vz::test::write_file(fs::path(base_) / "planning.json", R"({"version":1,"classes":{},"reuse_rules":[],)"
                                                           R"("progressions":{"p":["P","s","e",[],1,true]}})");
  EXPECT_TRUE(h_.error("resolve_class_for_level", args({{"level", "5eme"}})).starts_with("planning.json invalide: "));
  fs::remove(fs::path(base_) / "planning.json");
  // A directory under the name of the file makes the read itself fail, which is reported
  // differently from bad content. A missing file, tested next, is no error at all.
  fs::create_directory(fs::path(base_) / "planning.json");
  EXPECT_TRUE(
      h_.error("resolve_class_for_level", args({{"level", "5eme"}})).starts_with("Impossible de lire planning.json: "));
  fs::remove(fs::path(base_) / "planning.json");
  EXPECT_EQ(h_.ok("resolve_class_for_level", args({{"level", "5eme"}})).dump(), R"({"mode":"none","candidates":[]})");
}

// ---------------------------------------------------------------- editing

TEST_F(PlanningBase, EditingClassesRulesAndProgressions) {
  const json cls = {{"label", "5eme C"},
                    {"level", "5eme"},
                    {"schedule", json::array({json::array({"ven", 4})})},
                    {"validity", {{"start", "01_09_2025"}, {"end", "03_07_2026"}}}};
  // Replacing 5A without progressionId keeps its progression and its rules.
  json replaced = cls;
  replaced["label"] = "5A renamed";
  EXPECT_TRUE(h_.ok("upsert_planning_class", args({{"classId", "5A"}, {"classConfig", replaced}})).is_null());
  auto cfg = vz::models::load_planning_file(fs::path(base_) / "planning.json");
  EXPECT_EQ(cfg->classes.at("5A").progression_id, std::optional<std::string>("prog_5A_2025_2026"));
  EXPECT_EQ(cfg->classes.at("5A").label, "5A renamed");
  EXPECT_EQ(cfg->reuse_rules.size(), 1u);

  EXPECT_TRUE(h_.ok("upsert_planning_class", args({{"classId", "5C"}, {"classConfig", cls}})).is_null());
  EXPECT_FALSE(vz::models::load_planning_file(fs::path(base_) / "planning.json")->classes.at("5C").progression_id);

  // Taken after 5C was added, because the refusals below need that class to exist. From here to
  // the end of the loop the file must not change.
  const std::string before = planning_text();
  struct Refusal {
    std::string command;
    json extra;
    std::string error;  // empty: only the mentions
    std::vector<std::string> mentions;
  };
  json bad_date = cls;
  bad_date["validity"]["start"] = "31_02_2025";
  json bad_level = cls;
  bad_level["level"] = "../5eme";
  json short_cls = json::array({"L", "5eme", nullptr, json::array(), json::array({"a", "b"}), nullptr});
  // Some cases also fix the order of the checks. The rule 5C lun 1 from 9Z is refused for its
  // unknown source, although 5C has no such slot: classes come before slots. The repeated rule is
  // reported as existing although 5A, replaced above, no longer has lun 1. The day "Mar" does not
  // match the stored "mar".
  const std::vector<Refusal> refusals = {
      {"upsert_planning_class", {{"classId", "5C"}, {"classConfig", bad_date}},
       "Date invalide '31_02_2025' : format attendu DD_MM_YYYY (ex: 15_09_2025)", {}},
      {"upsert_planning_class", {{"classId", "5C"}, {"classConfig", bad_level}},
       "Chemin invalide : traversée de répertoire interdite", {}},
      {"upsert_planning_class", {{"classId", "a/b"}, {"classConfig", cls}},
       "Chemin invalide : traversée de répertoire interdite", {}},
      {"upsert_planning_class", {{"classId", "5C"}, {"classConfig", short_cls}}, "",
       {"classConfig", "upsert_planning_class", "struct ClassConfigDto with 7 elements"}},
      {"remove_planning_class", {{"classId", "9Z"}}, "Classe '9Z' introuvable dans la planification", {}},
      {"add_reuse_rule", {{"rule", json::array({"9Z", "lun", 1, "5A", "lun", 1})}}, "Classe cible '9Z' introuvable", {}},
      {"add_reuse_rule", {{"rule", json::array({"5C", "lun", 1, "9Z", "lun", 1})}}, "Classe source '9Z' introuvable", {}},
      {"add_reuse_rule",
       {{"rule", {{"targetClass", "4B"}, {"targetDay", "mar"}, {"targetSlot", 2}, {"sourceClass", "5A"},
                  {"sourceDay", "lun"}, {"sourceSlot", 1}}}},
       "Cette règle de réutilisation existe déjà", {}},
      {"add_reuse_rule", {{"rule", {{"targetClass", "4B"}}}}, "", {"rule", "add_reuse_rule", "missing field `targetDay`"}},
      // A class reusing itself, or a slot that one of the two classes does not have, covers nothing.
      {"add_reuse_rule", {{"rule", json::array({"5C", "ven", 4, "5C", "ven", 4})}},
       "Une classe ne peut pas réutiliser ses propres séances : choisissez une autre classe source que '5eme C'", {}},
      {"add_reuse_rule", {{"rule", json::array({"4B", "lun", 1, "5C", "ven", 4})}},
       "Créneau lun 1 absent de l'emploi du temps de la classe cible '4eme B'", {}},
      {"add_reuse_rule", {{"rule", json::array({"4B", "mar", 2, "5C", "lun", 1})}},
       "Créneau lun 1 absent de l'emploi du temps de la classe source '5eme C'", {}},
      // "Ajouter une classe" never replaces a class; a name with an outer space or a line feed is refused.
      {"upsert_planning_class", {{"classId", "5A"}, {"classConfig", cls}, {"isNew", true}},
       "La classe '5A' existe déjà : choisissez un autre identifiant, ou modifiez-la avec Modifier", {}},
      {"upsert_planning_class", {{"classId", "5D "}, {"classConfig", cls}},
       "Nom de classe invalide : pas d'espace au début ni à la fin du nom", {}},
      {"upsert_planning_class", {{"classId", "5\nD"}, {"classConfig", cls}},
       "Nom de classe invalide : retour à la ligne ou caractère de contrôle interdit", {}},
      {"remove_reuse_rule", {{"targetClass", "4B"}, {"targetDay", "Mar"}, {"targetSlot", 2}},
       "Règle de réutilisation introuvable", {}},
      {"remove_reuse_rule", {{"targetClass", "4B"}, {"targetDay", "mar"}, {"targetSlot", 256}}, "", {"targetSlot"}},
      {"save_planning_config", {{"config", 5}}, "", {"Configuration invalide : ", "struct PlanningConfig"}},
      {"save_progression_config",
       {{"classId", "5A"}, {"zone", "A"}, {"schoolYear", "2025-2026"}, {"periods", json::array({1})}}, "",
       {"periods", "struct ProgressionPeriodDto"}},
  };
  for (const auto& r : refusals) {
    std::string e = h_.error(r.command, args(r.extra));
    if (!r.error.empty()) {
      EXPECT_EQ(e, r.error) << r.command;
    }
    for (const auto& m : r.mentions) EXPECT_NE(e.find(m), std::string::npos) << r.command << ": " << e;
    // Checked after each refusal and not once at the end, so that a failure names the command that
    // wrote.
    EXPECT_EQ(planning_text(), before) << r.command;
  }

  // Rules: one differing only in its source slot is a second rule; removal by target takes both.
  ASSERT_TRUE(h_.ok("add_reuse_rule", args({{"rule", json::array({"4B", "mar", 2, "5A", "ven", 4})}})).is_null());
  EXPECT_EQ(vz::models::load_planning_file(fs::path(base_) / "planning.json")->reuse_rules.size(), 2u);
  // The request names no source, so both rules with this target go, and the list ends up empty.
  ASSERT_TRUE(h_.ok("remove_reuse_rule", args({{"targetClass", "4B"}, {"targetDay", "mar"}, {"targetSlot", 2}})).is_null());
  EXPECT_TRUE(vz::models::load_planning_file(fs::path(base_) / "planning.json")->reuse_rules.empty());

  // Progressions: saved under prog_<class>_<year>, linked, top-level zone cleared; loaded directly
  // or through a reuse rule.
  json periods = json::array({{{"label", "P1"}, {"start", "01_09_2025"}, {"end", "17_10_2025"},
                               {"templateIds", {"a.sty"}}, {"targetSessions", 3}, {"enabled", true}}});
  EXPECT_EQ(h_.ok("save_progression_config",
                  args({{"classId", "5C"}, {"zone", "B"}, {"schoolYear", "2025-2026"}, {"periods", periods}})),
            "prog_5C_2025_2026");
  EXPECT_EQ(h_.ok("load_progression_config", args({{"classId", "5C"}})).dump(),
            R"({"zone":"B","schoolYear":"2025-2026","periods":[{"label":"P1","start":"01_09_2025","end":"17_10_2025",)"
            R"("templateIds":["a.sty"],"targetSessions":3,"enabled":true}]})");
  // 4B has no progression of its own. Its rule leads to 5C, whose zone B it then gets. An unknown
  // class answers null, not an error.
  ASSERT_TRUE(h_.ok("add_reuse_rule", args({{"rule", json::array({"4B", "mar", 2, "5C", "ven", 4})}})).is_null());
  EXPECT_EQ(h_.ok("load_progression_config", args({{"classId", "4B"}}))["zone"], "B");
  EXPECT_TRUE(h_.ok("load_progression_config", args({{"classId", "9Z"}})).is_null());

  // Removing 5C drops the rules naming it and keeps its progression, found again by class_id.
  ASSERT_TRUE(h_.ok("remove_planning_class", args({{"classId", "5C"}})).is_null());
  cfg = vz::models::load_planning_file(fs::path(base_) / "planning.json");
  EXPECT_TRUE(cfg->reuse_rules.empty());
  EXPECT_TRUE(cfg->progressions->contains("prog_5C_2025_2026"));
  EXPECT_FALSE(cfg->zone);
  // 5C is added again without a progression id, so finding zone B below relies on the class_id
  // stored in the progression that was kept.
  ASSERT_TRUE(h_.ok("upsert_planning_class", args({{"classId", "5C"}, {"classConfig", cls}})).is_null());
  EXPECT_EQ(h_.ok("load_progression_config", args({{"classId", "5C"}}))["zone"], "B");

  // The whole document: the front end's value form, sorted keys.
  auto doc = h_.ok("load_planning_config", args());
  EXPECT_TRUE(doc.dump().starts_with(R"({"classes":{"4B":{"label":"4eme B","level":"4eme","schedule":)")) << doc.dump();
  // What the front end loads and sends back unchanged must be accepted and load as the same text,
  // so a save from the editor loses no field.
  ASSERT_TRUE(h_.ok("save_planning_config", args({{"config", json::parse(doc.dump())}})).is_null());
  EXPECT_EQ(h_.ok("load_planning_config", args()).dump(), doc.dump());
}

// Every edit reads the whole document, changes it and writes it back. If two of them overlapped,
// the later write would erase the class added by the other.
TEST_F(PlanningBase, ConcurrentEditorsLoseNothing) {
  const fs::path file = fs::path(base_) / "planning.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The ids
    // C00 to C34 are all different, so each call adds a class and none replaces another.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        const std::string id = "C" + std::to_string(t) + std::to_string(k);
        auto r = h_.invoke("upsert_planning_class",
                           args({{"classId", id},
                                 {"classConfig", {{"label", id}, {"level", "5eme"}, {"schedule", json::array()},
                                                  {"validity", json::array({"01_09_2025", "02_09_2025"})}}}}));
        EXPECT_TRUE(r.ok) << r.text();
      }
    });
  }
  // Meanwhile the remote control rewrites the document it loaded, class by class.
  for (int k = 0; k < 5; ++k) {
    // The edit works on the document handed to the callback, not on a copy loaded earlier, which
    // could already be out of date by the time it is saved.
    auto r = vz::models::update_planning_file(file, [&](vz::models::PlanningConfig& c) -> std::expected<void, std::string> {
      c.classes["W" + std::to_string(k)] = c.classes.at("5A");
      return {};
    });
    ASSERT_TRUE(r);
  }
  // All writers must be done before the file is counted.
  for (auto& th : threads) th.join();
  // 2 classes from the fixture, 4 threads times 5 classes, and 5 from the main thread: 27. A lost
  // update would make it fewer.
  EXPECT_EQ(vz::models::load_planning_file(file)->classes.size(), 2u + 20u + 5u);
}

// The router must return the same text as the dispatcher and announce a save, but only one that
// took place.
TEST_F(PlanningBase, WebSocketLoadAndSave) {
  auto loaded = h_.remote("load_planning_config", {{"generated_base", base_}});
  ASSERT_TRUE(loaded.ok) << loaded.text();
  EXPECT_EQ(loaded.text(), h_.ok("load_planning_config", args()).dump());

  json config = json::parse(loaded.text());
  // The rules are emptied together with the class, because the fixture's rule has 4B as its
  // target.
  config["classes"].erase("4B");
  config["reuse_rules"] = json::array();
  auto saved = h_.remote("save_planning_config", {{"generated_base", base_}, {"config", config}});
  ASSERT_TRUE(saved.ok) << saved.text();
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(h_.events(), std::vector<std::string>{"planning_saved"});
  EXPECT_EQ(vz::models::load_planning_file(fs::path(base_) / "planning.json")->classes.size(), 1u);

  const std::string before = planning_text();
  auto refused = h_.remote("save_planning_config", {{"generated_base", base_}, {"config", "x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.get<std::string>().starts_with("Configuration invalide : ")) << refused.text();
  EXPECT_EQ(planning_text(), before);
  // Still the single event of the first save: a refused document must not tell the other screens
  // that the planning changed.
  EXPECT_EQ(h_.events(), std::vector<std::string>{"planning_saved"});
}

// ---------------------------------------------------------------- class folders

TEST_F(PlanningBase, ClassFoldersAndLevelMoves) {
  const fs::path base(base_);
  // The folder is the one of the class's level, so 4B gets 4eme and not a folder with its own
  // name. Asking again, as below, gives the same path and does not fail on what already exists.
  EXPECT_EQ(h_.ok("ensure_class_folder", args({{"classId", "4B"}})), (base / "4eme").string());
  for (const char* sub : {"database", "tex", "pdf", "html"}) EXPECT_TRUE(fs::is_directory(base / "4eme" / sub)) << sub;
  EXPECT_EQ(h_.ok("ensure_class_folder", args({{"classId", "4B"}})), (base / "4eme").string());
  EXPECT_EQ(h_.error("ensure_class_folder", args({{"classId", "9Z"}})), "Classe '9Z' introuvable dans la planification");
  EXPECT_EQ(h_.ok("list_class_subfolders", args()).dump(),
            R"([{"classId":"4B","subfolder":"4eme","path":")" + (base / "4eme").string() +
                R"("},{"classId":"5A","subfolder":"5eme","path":")" + (base / "5eme").string() + R"("}])");

  const std::string traversal = "Chemin invalide : traversée de répertoire interdite";
  struct Refusal {
    std::string level, subfolder, error;
  };
  // Level and subfolder must each be a single plain folder name directly under the base.
  // planning.json is refused in both places with the same message, so a move can neither take the
  // planning away nor land on it. An existing target is refused even when it is the source itself.
  const std::vector<Refusal> refusals = {
      {"4eme", "../out", traversal},
      {"/etc", "x", traversal},
      {"4eme", "a/b", traversal},
      {"4eme", ".", traversal},
      {"planning.json", "p", traversal},
      {"4eme", "planning.json", traversal},
      {"3eme", "x", "Dossier source '" + (base / "3eme").string() + "' introuvable"},
      {"4eme", "5eme", "Dossier cible '" + (base / "5eme").string() + "' existe déjà"},
      {"4eme", "4eme", "Dossier cible '" + (base / "4eme").string() + "' existe déjà"},
  };
  // A plain file is not a level folder: it exists, yet the move reports its source as not found.
  vz::test::write_file(base / "afile", "x");
  const std::string before = planning_text();
  for (const auto& r : refusals)
    EXPECT_EQ(h_.error("migrate_level_to_subfolder", args({{"level", r.level}, {"subfolder", r.subfolder}})), r.error)
        << r.level << " -> " << r.subfolder;
  EXPECT_EQ(h_.error("migrate_level_to_subfolder", args({{"level", "afile"}, {"subfolder", "b"}})),
            "Dossier source '" + (base / "afile").string() + "' introuvable");
  EXPECT_EQ(planning_text(), before);
  EXPECT_TRUE(fs::is_directory(base / "4eme"));

  // The move takes the class with it: 4B's completed session is still found.
  ASSERT_TRUE(h_.ok("migrate_level_to_subfolder", args({{"level", "4eme"}, {"subfolder", "4eme_B"}})).is_null());
  EXPECT_FALSE(fs::exists(base / "4eme"));
  EXPECT_TRUE(fs::exists(base / "4eme_B" / "database" / "database_2025_09.json"));
  // The folder and the level stored for the class have to change together. If only one did, the
  // status would look in the wrong folder, and the completed session checked below would be
  // missing.
  EXPECT_EQ(vz::models::load_planning_file(base / "planning.json")->classes.at("4B").level, "4eme_B");
  EXPECT_EQ(h_.ok("get_class_planning_status", args({{"classId", "4B"}}))["completedSessions"], 1);
}

}  // namespace
