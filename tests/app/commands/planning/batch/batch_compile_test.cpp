// The batch compilation without LuaLaTeX: the worker over a stand-in driver (outcomes, four at
// once, cancel), the command's refusals and its single start, the remote-control methods.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/planning/batch/compilation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/commands/planning/batch/harness.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/latex/font_cache.hpp"
#include "tests/support/gated_ghostscript.hpp"
#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vz::planning_batch;
using vz::latex::LatexCompileError;
using vz::latex::LatexCompileOutput;

namespace {

json stored_set(const std::string& classe, const std::string& date, json questions = nullptr) {
  if (questions.is_null())
    questions = {{"question1", {{"theme", "T"}, {"enonce", "E"}, {"reponse", "R"}, {"details", ""}, {"prompt", "template:5eme/a.sty"}}}};
  return {{"classe", classe}, {"date", date}, {"questions", questions}};
}

// A driver that writes the PDF LuaLaTeX would write.
void write_pdf(const fs::path& source, const fs::path& out) {
  vz::test::write_file(out / (source.stem().string() + ".pdf"), "%PDF-1.4 " + source.stem().string());
}

class WorkerTest : public ::testing::Test {
 protected:
  void TearDown() override { batch_cancel_requested().store(false); }
  fs::path folder() const { return tmp_.path() / "5eme"; }
  void month(const std::string& name, const json& db) {
    vz::test::write_file(folder() / "database" / name, db.dump(2));
  }
  BatchCompileContext context(CompileDriver driver) {
    BatchCompileContext c;
    c.emit = log_.sink();
    c.database_folder = folder() / "database";
    c.set_class_name = "5A";
    c.class_folder = folder();
    c.class_level = "5eme";
    c.class_id = "5A";
    c.period_start = {2025, 9, 1};
    c.period_end = {2025, 9, 30};
    c.latex.timeout = kBatchCompileTimeout;
    c.compile = std::move(driver);
    return c;
  }
  std::vector<json> progress() const { return log_.named("batch-progress"); }
  json complete() const {
    auto c = log_.named("batch-complete");
    EXPECT_EQ(c.size(), 1u);
    return c.empty() ? json() : c[0];
  }

  vz::test::TempDir tmp_;
  vz::test::EventLog log_;
};

TEST_F(WorkerTest, EachSessionIsJudgedByItsOwnRun) {
  json sept;
  for (auto d : {"01", "02", "03", "04", "05", "09"})
    sept["ZR_" + std::string(d) + "_09_2025_5A"] = stored_set("5A", std::string(d) + "_09_2025");
  sept["ZR_08_09_2025_5B"] = stored_set("5B", "08_09_2025");       // another class
  sept["ZR_10_09_2025_5a"] = stored_set("5a", "10_09_2025");       // class compared exactly
  month("database_2025_09.json", sept);
  month("database_2025_10.json", {{"ZR_01_10_2025_5A", stored_set("5A", "01_10_2025")}});  // after the period
  vz::test::write_file(folder() / "database" / "database_2025_11.json", "{ nope");
  vz::test::write_file(folder() / "pdf" / "2025" / "09" / "ZR_09_09_2025_5A.pdf", "done before");
  // A PDF of an earlier run, left where LuaLaTeX writes.
  vz::test::write_file(folder() / "tex" / "2025" / "09" / "ZR_03_09_2025_5A.pdf", "%PDF stale");
  const auto db_before = vz::test::read_file(folder() / "database" / "database_2025_09.json");

  std::atomic<int> calls{0};
  run_progression_compile_batch(context([&](auto&, const fs::path& src, const fs::path& out, bool two_pass)
                                            -> std::expected<LatexCompileOutput, LatexCompileError> {
    ++calls;
    EXPECT_FALSE(two_pass);
    EXPECT_FALSE(fs::exists(out / (src.stem().string() + ".pdf"))) << "stale PDF still there";
    const std::string day = src.stem().string().substr(3, 2);
    if (day == "01" || day == "04") write_pdf(src, out);
    if (day == "02") return std::unexpected(LatexCompileError{LatexCompileError::Kind::PdfNotGenerated, src, {}, {}});
    if (day == "04")  // killed at its time-out after writing part of a PDF
      return std::unexpected(LatexCompileError{LatexCompileError::Kind::Compilation, src,
                                               "Compilation timeout après 120 secondes", std::nullopt});
    if (day == "05") throw std::runtime_error("boom");
    return LatexCompileOutput{out / (src.stem().string() + ".pdf"), {}, {}, false};
  }));
  EXPECT_EQ(calls.load(), 5);
  EXPECT_FALSE(batch_running().load());

  auto p = progress();
  ASSERT_EQ(p.size(), 5u);
  std::set<std::uint32_t> currents;
  std::map<std::string, std::string> status;
  for (auto& e : p) {
    EXPECT_EQ(e["total"], 5);
    EXPECT_FALSE(e.contains("error"));
    currents.insert(e["current"].get<std::uint32_t>());
    status[e["currentDate"].get<std::string>()] = e["status"].get<std::string>();
  }
  EXPECT_EQ(currents, (std::set<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"01_09_2025", "compiled"}, {"02_09_2025", "failed"},
                                                         {"03_09_2025", "failed"}, {"04_09_2025", "failed"},
                                                         {"05_09_2025", "failed"}}));
  auto c = complete();
  EXPECT_EQ(c["compiled"], 1);
  EXPECT_EQ(c["failed"], 4);
  ASSERT_EQ(c["errors"].size(), 5u);
  EXPECT_TRUE(c["errors"][0].get<std::string>().starts_with("database_2025_11.json: ")) << c["errors"][0];
  std::map<std::string, std::string> reasons;
  for (auto& item : c["failedItems"]) {
    reasons[item["zrId"].get<std::string>()] = item["error"].get<std::string>();
    EXPECT_EQ(item["templates"], json::parse(R"([{"questionKey":"question1","styPath":"5eme/a.sty","theme":"T"}])"));
  }
  ASSERT_EQ(reasons.size(), 4u);
  EXPECT_TRUE(reasons["ZR_02_09_2025_5A"].starts_with("Erreur compilation: ")) << reasons["ZR_02_09_2025_5A"];
  EXPECT_EQ(reasons["ZR_03_09_2025_5A"], "PDF non généré après compilation");
  EXPECT_TRUE(reasons["ZR_04_09_2025_5A"].starts_with("Erreur compilation: ")) << reasons["ZR_04_09_2025_5A"];
  EXPECT_NE(reasons["ZR_04_09_2025_5A"].find("timeout après 120 secondes"), std::string::npos);
  EXPECT_EQ(reasons["ZR_05_09_2025_5A"], "Erreur tache: boom");

  const fs::path pdf = folder() / "pdf" / "2025" / "09";
  EXPECT_EQ(vz::test::read_file(pdf / "ZR_01_09_2025_5A.pdf"), "%PDF-1.4 ZR_01_09_2025_5A");
  EXPECT_FALSE(fs::exists(folder() / "tex" / "2025" / "09" / "ZR_01_09_2025_5A.pdf"));  // moved out
  for (auto d : {"02", "03", "04", "05"}) EXPECT_FALSE(fs::exists(pdf / ("ZR_" + std::string(d) + "_09_2025_5A.pdf"))) << d;
  EXPECT_EQ(vz::test::read_file(pdf / "ZR_09_09_2025_5A.pdf"), "done before");
  EXPECT_TRUE(fs::exists(folder() / "tex" / "2025" / "09" / "ZR_02_09_2025_5A.tex"));
  EXPECT_EQ(vz::test::read_file(folder() / "database" / "database_2025_09.json"), db_before);

  auto names = log_.names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "batch-complete");
  EXPECT_EQ(names.back(), "database-changed");
  EXPECT_EQ(log_.named("database-changed")[0],
            json::parse(R"({"class_id":"5A","compiled":1,"source":"compile_progression_batch"})"));
}

// A session compiled again ("Forcer") whose compile places no PDF leaves nothing of its earlier one:
// neither the PDF under the series' name nor the pages drawn from it, whatever way the compile
// failed. A session the stop leaves, and a published copy, keep theirs.
TEST_F(WorkerTest, AFailedSessionLeavesNoEarlierPdf) {
  json sept;
  for (auto d : {"01", "02", "03", "04", "05"})
    sept["ZR_" + std::string(d) + "_09_2025_5A"] = stored_set("5A", std::string(d) + "_09_2025");
  month("database_2025_09.json", sept);
  const fs::path pdf = folder() / "pdf" / "2025" / "09";
  for (auto d : {"01", "02", "03", "04", "05"}) {
    const std::string stem = "ZR_" + std::string(d) + "_09_2025_5A";
    vz::test::write_file(pdf / (stem + ".pdf"), "%PDF earlier layout");
    vz::test::write_file(pdf / (stem + "_page_1.png"), "earlier page");
    vz::test::write_file(pdf / (stem + "_page_12.png"), "earlier page");
  }
  vz::test::write_file(pdf / "ZR_01_09_2025_5A_partage.pdf", "published");
  vz::test::write_file(pdf / "ZR_01_09_2025_5A_page_notes.png", "not a page");

  auto ctx = context([&](auto&, const fs::path& src, const fs::path& out, bool) -> std::expected<LatexCompileOutput, LatexCompileError> {
    const std::string day = src.stem().string().substr(3, 2);
    if (day == "01") return std::unexpected(LatexCompileError{LatexCompileError::Kind::PdfNotGenerated, src, {}, {}});
    if (day == "02") throw std::runtime_error("boom");
    if (day == "03") return LatexCompileOutput{out / (src.stem().string() + ".pdf"), {}, {}, false};  // no PDF written
    if (day == "05") {
      // The teacher stops the batch while this session runs.
      batch_cancel_requested().store(true);
      return std::unexpected(LatexCompileError{LatexCompileError::Kind::Compilation, src,
                                               std::string(vz::latex::kStoppedMessage), std::nullopt});
    }
    write_pdf(src, out);
    return LatexCompileOutput{out / (src.stem().string() + ".pdf"), {}, {}, false};
  });
  ctx.force = true;
  ctx.permits = 1;  // in date order: 05 is the last
  run_progression_compile_batch(ctx);
  const json end = complete();
  EXPECT_EQ(end["compiled"], 1) << end;
  EXPECT_EQ(end["failed"], 3) << end;

  for (auto d : {"01", "02", "03"}) {
    SCOPED_TRACE(d);
    const std::string stem = "ZR_" + std::string(d) + "_09_2025_5A";
    EXPECT_FALSE(fs::exists(pdf / (stem + ".pdf")));
    EXPECT_FALSE(fs::exists(pdf / (stem + "_page_1.png")));
    EXPECT_FALSE(fs::exists(pdf / (stem + "_page_12.png")));
  }
  EXPECT_EQ(vz::test::read_file(pdf / "ZR_04_09_2025_5A.pdf"), "%PDF-1.4 ZR_04_09_2025_5A");
  EXPECT_EQ(vz::test::read_file(pdf / "ZR_05_09_2025_5A.pdf"), "%PDF earlier layout");
  EXPECT_TRUE(fs::exists(pdf / "ZR_05_09_2025_5A_page_1.png"));
  EXPECT_EQ(vz::test::read_file(pdf / "ZR_01_09_2025_5A_partage.pdf"), "published");
  EXPECT_TRUE(fs::exists(pdf / "ZR_01_09_2025_5A_page_notes.png"));
}

// With Ghostscript, each session's PDF is placed uncompressed and its compression starts beside the
// LuaLaTeX runs still going (the last run here ends only once a Ghostscript has started):
// "batch-complete" comes once every PDF is the compressed one, says how many, and nothing temporary
// stays in the folders.
// "Continuer" after a series was written again since its PDF ("Forcer", "Tirer à nouveau"): that
// session is compiled again, the others are kept; a PDF compiled before records were kept stays.
TEST_F(WorkerTest, ASeriesWrittenAfterItsPdfIsCompiledAgain) {
  json sept = {{"ZR_01_09_2025_5A", stored_set("5A", "01_09_2025")}, {"ZR_02_09_2025_5A", stored_set("5A", "02_09_2025")},
               {"ZR_03_09_2025_5A", stored_set("5A", "03_09_2025")}};
  month("database_2025_09.json", sept);
  vz::test::write_file(folder() / "pdf" / "2025" / "09" / "ZR_03_09_2025_5A.pdf", "compiled long ago");
  std::vector<std::string> compiled;
  std::mutex m;
  auto driver = [&](auto&, const fs::path& src, const fs::path& out, bool) -> std::expected<LatexCompileOutput, LatexCompileError> {
    {
      std::lock_guard lock(m);
      compiled.push_back(src.stem().string());
    }
    write_pdf(src, out);
    return LatexCompileOutput{out / (src.stem().string() + ".pdf"), {}, {}, false};
  };
  auto ctx = context(driver);
  ctx.force = true;
  ctx.date_range = {{2025, 9, 1}, {2025, 9, 2}};
  run_progression_compile_batch(ctx);
  EXPECT_EQ(compiled.size(), 2u);
  EXPECT_TRUE(fs::exists(folder() / "tex" / "2025" / "09" / "ZR_02_09_2025_5A.series"));

  // 02/09 drawn again; 03/09's PDF has no record of what it shows.
  json redrawn = sept;
  redrawn["ZR_02_09_2025_5A"]["questions"]["question1"]["enonce"] = "E again";
  redrawn["ZR_03_09_2025_5A"]["questions"]["question1"]["enonce"] = "E changed";
  month("database_2025_09.json", redrawn);
  compiled.clear();
  log_.clear();
  run_progression_compile_batch(context(driver));
  EXPECT_EQ(compiled, std::vector<std::string>{"ZR_02_09_2025_5A"});
  const json end = complete();
  EXPECT_EQ(end["compiled"], 1) << end;
  EXPECT_EQ(end["alreadyCompiled"], 2) << end;

  // Compiled again, it is current: nothing left to do.
  compiled.clear();
  log_.clear();
  run_progression_compile_batch(context(driver));
  EXPECT_TRUE(compiled.empty());
  EXPECT_EQ(complete()["alreadyCompiled"], 3);
}

TEST_F(WorkerTest, CompressionRunsBesideTheRunsAndEndsBeforeTheBatchCompletes) {
  json sept;
  for (auto d : {"01", "02", "03"}) sept["ZR_" + std::string(d) + "_09_2025_5A"] = stored_set("5A", std::string(d) + "_09_2025");
  month("database_2025_09.json", sept);
  const fs::path pdf = folder() / "pdf" / "2025" / "09", tex = folder() / "tex" / "2025" / "09";
  vz::test::GatedGhostscript gs(tmp_.path(), pdf);
  std::atomic<bool> started_beside{false};
  BatchCompileContext ctx = context([&](auto&, const fs::path& src, const fs::path& out, bool)
                                        -> std::expected<LatexCompileOutput, LatexCompileError> {
    const char day = src.stem().string()[4];
    if (day == '3') {
      started_beside = gs.wait_for_runs(1);
      gs.open();
    }
    vz::test::write_file(out / (src.stem().string() + ".pdf"), std::string(1000, day));
    return LatexCompileOutput{out / (src.stem().string() + ".pdf"), {}, {}, false};
  });
  ctx.ghostscript = gs.program();
  run_progression_compile_batch(std::move(ctx));  // returns after "batch-complete"

  EXPECT_TRUE(started_beside.load());
  auto c = complete();
  EXPECT_EQ(c["compiled"], 3);
  EXPECT_EQ(c["compressed"], 3);
  EXPECT_EQ(c["errors"], json::array());
  for (auto& e : progress()) EXPECT_EQ(e["status"], "compiled");
  for (char d : {'1', '2', '3'}) EXPECT_EQ(vz::test::read_file(pdf / ("ZR_0" + std::string(1, d) + "_09_2025_5A.pdf")), std::string(500, d)) << d;
  EXPECT_EQ(gs.runs().size(), 3u);
  for (const auto& folder : {pdf, tex})
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      // Beside each document, the record of the series its PDF shows.
      EXPECT_TRUE(name.ends_with(".pdf") || name.ends_with(".tex") || name.ends_with(".series") || name == "runs" ||
                  name == "open")
          << name;
      EXPECT_FALSE(name.starts_with(".")) << name;
    }
  EXPECT_FALSE(fs::exists(tex / "ZR_01_09_2025_5A.pdf"));
}

TEST_F(WorkerTest, FourAtOnceAndCancelStopsNewSessions) {
  json sept;
  for (int d = 1; d <= 10; ++d) {
    std::string day = (d < 10 ? "0" : "") + std::to_string(d);
    sept["ZR_" + day + "_09_2025_5A"] = stored_set("5A", day + "_09_2025");
  }
  month("database_2025_09.json", sept);
  std::atomic<int> active{0}, peak{0}, calls{0};
  std::atomic<bool> cancel_on_first{false};
  auto driver = [&](auto&, const fs::path& src, const fs::path& out, bool)
      -> std::expected<LatexCompileOutput, LatexCompileError> {
    const int call = ++calls;
    if (call == 1 && cancel_on_first) cancel_batch_compilation();
    int now = ++active;
    for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    // The first four wait for each other, so that they are seen at once however busy the machine is
    // (a fifth one running at once would raise the peak past four).
    if (call <= 4 && !cancel_on_first) vz::test::eventually([&] { return active.load() >= 4; }, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    write_pdf(src, out);
    --active;
    return LatexCompileOutput{};
  };
  run_progression_compile_batch(context(driver));
  EXPECT_EQ(peak.load(), 4);
  EXPECT_EQ(complete()["compiled"], 10);
  EXPECT_EQ(progress().size(), 10u);

  // Again with force, cancelled while the first sessions compile: those finish, no other starts.
  log_.clear();
  calls = 0;
  cancel_on_first = true;
  auto ctx = context(driver);
  ctx.force = true;
  run_progression_compile_batch(std::move(ctx));
  EXPECT_LE(calls.load(), 4);
  auto c = complete();
  EXPECT_EQ(c["compiled"], calls.load());
  EXPECT_EQ(progress().size(), static_cast<std::size_t>(calls.load()));
  EXPECT_EQ(progress().at(0)["total"], 10);

  // A cancel request before the preparation: nothing is written or compiled.
  log_.clear();
  cancel_batch_compilation();
  calls = 0;
  cancel_on_first = false;
  fs::remove_all(folder() / "tex");
  ctx = context(driver);
  ctx.force = true;
  run_progression_compile_batch(std::move(ctx));
  EXPECT_EQ(calls.load(), 0);
  auto none = complete();
  EXPECT_EQ(none["remaining"], 10);
  EXPECT_EQ(none["remainingSessions"].size(), 10u);
  none.erase("remainingSessions");
  EXPECT_EQ(none, json::parse(R"({"compiled":0,"failed":0,"errors":[],"remaining":10,"alreadyCompiled":0})"));
  EXPECT_FALSE(fs::exists(folder() / "tex"));
  EXPECT_TRUE(log_.named("database-changed").empty());
}

// The processes whose command line names `marker` (the stand-in LuaLaTeX runs still alive). A shell
// that forks names the marker twice until its child execs: a process whose parent names it too is
// that child, not another run.
int live_processes(const std::string& marker) {
  std::map<std::string, std::string> parent_of;  // pid -> parent pid, of the processes naming `marker`
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline, stat;
    try {
      cmdline = vz::test::read_file(it->path() / "cmdline");
      stat = vz::test::read_file(it->path() / "stat");
    } catch (...) {
      continue;
    }
    if (cmdline.find(marker) == std::string::npos) continue;
    // "pid (comm) state ppid ...": the parent follows the state, after the last ')'.
    const auto close = stat.rfind(')');
    std::istringstream rest(close == std::string::npos ? std::string() : stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    parent_of[name] = ppid;
  }
  int n = 0;
  for (const auto& [pid, ppid] : parent_of)
    if (!parent_of.contains(ppid)) ++n;
  return n;
}

TEST_F(WorkerTest, AStopEndsTheRunningLuaLatexRunsAndNamesTheSessionsLeft) {
  json sept;
  for (int d = 1; d <= 6; ++d)
    sept["ZR_0" + std::to_string(d) + "_09_2025_5A"] = stored_set("5A", "0" + std::to_string(d) + "_09_2025");
  month("database_2025_09.json", sept);
  // A slow stand-in: answers --version, then never ends a document by itself.
  const fs::path program = tmp_.path() / "lent" / "lualatex";
  vz::test::write_file(program, "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'This is LuaHBTeX'; exit 0; }\n"
                                "case \"$*\" in *vz-polices*) exit 1;; esac\nsleep 300\n");
  fs::permissions(program, fs::perms::owner_all);
  auto ctx = context(vz::latex::compile_latex);
  ctx.latex = vz::latex::make_compiler_config(program.string(), {}, kBatchCompileTimeout);
  auto worker = std::async(std::launch::async, [&] { run_progression_compile_batch(std::move(ctx)); });
  vz::test::eventually([&] { return live_processes(program.string()) >= 4; }, std::chrono::seconds(60),
                       std::chrono::milliseconds(50));
  // The font warm-up the first run started in the background (the stand-in refuses it at once) is
  // not one of the sessions.
  vz::latex::wait_for_font_warm_up(vz::test::patience(std::chrono::seconds(60)));
  const int running = live_processes(program.string());
  cancel_batch_compilation();  // before any check, so that a failed one leaves no batch running
  EXPECT_EQ(running, 4);  // four sessions at once
  // Ended by the stop, not by the sessions' time-out: no session failed, every one is left.
  EXPECT_EQ(worker.wait_for(vz::test::patience(std::chrono::seconds(30))), std::future_status::ready)
      << "the stop did not end the running LuaLaTeX runs";
  worker.get();
  EXPECT_EQ(live_processes(program.string()), 0);
  EXPECT_TRUE(progress().empty());
  json left = json::array();
  for (int d = 1; d <= 6; ++d)
    left.push_back({{"date", "0" + std::to_string(d) + "_09_2025"}, {"zrId", "ZR_0" + std::to_string(d) + "_09_2025_5A"}});
  EXPECT_EQ(complete(), (json{{"compiled", 0}, {"failed", 0}, {"errors", json::array()}, {"remaining", 6},
                              {"remainingSessions", left}, {"alreadyCompiled", 0}}));
}

TEST(BatchDocument, QuestionsOfTheStoredSet) {
  auto q = [](const std::string& e) {
    return vz::models::SingleQuestionDto{"th", e, "r", "d", "template:x/" + e + ".sty", "x/" + e + ".sty"};
  };
  vz::models::QuestionSetJson set{"5A", "02_09_2025", {{"question1", q("a")}, {"question3", q("c")}, {"note", q("n")}}};
  auto doc = batch_questions_from_sets(set, "5eme");
  EXPECT_EQ(doc.classe, "5eme");
  ASSERT_EQ(doc.questions.size(), 3u);
  EXPECT_EQ(doc.questions[0].enonce, "a");
  EXPECT_EQ(doc.questions[1], vz::models::SingleQuestion{});
  EXPECT_EQ(doc.questions[2].prompt, "template:x/c.sty");
  auto refs = question_template_refs(set.questions);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(to_json_value(refs[0]), json::parse(R"({"questionKey":"note","styPath":"x/n.sty","theme":"th"})"));

  vz::models::QuestionSetJson many{"5A", "02_09_2025", {}};
  for (int i = 1; i <= 25; ++i) many.questions["question" + std::to_string(i)] = q(std::to_string(i));
  many.questions["question01"] = q("zero-one");  // question1 is read after it and wins
  auto cut = batch_questions_from_sets(many, "5eme");
  ASSERT_EQ(cut.questions.size(), 20u);
  EXPECT_EQ(cut.questions[0].enonce, "1");
  EXPECT_EQ(cut.questions[19].enonce, "20");

  EXPECT_TRUE(needs_two_pass("x\\begin{tikzpicture}y", std::vector<std::string>{"axis", "tikzpicture"}));
  EXPECT_FALSE(needs_two_pass("x\\begin{Tikzpicture}y", std::vector<std::string>{"tikzpicture"}));
  EXPECT_FALSE(needs_two_pass("x\\begin{tikzpicture}y", std::nullopt));
}

// ---- the command, through the dispatcher and the remote control

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(vz::test::fixtures_dir() / "batch" / "base", base(), fs::copy_options::recursive);
    // A stand-in LuaLaTeX: answers --version, then takes a second to produce nothing.
    vz::test::write_file(tmp_.path() / "bin" / "lualatex",
                         "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'This is LuaHBTeX'; exit 0; }\nsleep 1\nexit 1\n");
    fs::permissions(tmp_.path() / "bin" / "lualatex", fs::perms::owner_all);
    listener_ = app_.listen("", log_.sink());
  }
  void TearDown() override {
    log_.wait_idle();
    app_.unlisten(listener_);
    batch_cancel_requested().store(false);
  }
  fs::path base() const { return tmp_.path() / "base"; }
  json args(json extra = json::object()) const {
    json a = {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 0},
              {"lualatexPath", (tmp_.path() / "bin" / "lualatex").string()}};
    a.update(extra);
    return a;
  }
  std::pair<bool, json> invoke(const std::string& name, json a) { return vz::test::invoke_batch_command(app_, name, std::move(a)); }
  vz::dispatch::Outcome route(const std::string& method, json a) {
    vz::test::batch_registry();
    std::promise<vz::dispatch::Outcome> p;
    vz::dispatch::route_command(vz::test::batch_registry(), method, std::move(a), app_, [&p](vz::dispatch::Outcome o) { p.set_value(std::move(o)); });
    return p.get_future().get();
  }
  void add_database() { vz::test::write_file(base() / "6eme" / "database" / "database_2025_09.json",
                                             json{{"ZR_01_09_2025_6A", stored_set("6A", "01_09_2025")}}.dump()); }

  vz::test::TempDir tmp_;
  vz::base::AppHandle app_{vz::base::AppHandle::Options{}};
  vz::test::EventLog log_;
  int listener_ = 0;
};

TEST_F(CommandTest, RefusalsLeaveTheWayOpen) {
  struct Case {
    json extra;
    std::string error;
    bool with_database;
  };
  const Case cases[] = {
      {{{"generatedBase", "a/../b"}},
       "Chemin invalide 'a/../b' : Chemin invalide : traversée de répertoire interdite",
       false},
      {{{"classId", "9Z"}}, "Classe 9Z introuvable", false},
      {{{"periodIndex", 5}}, "Période 6 introuvable (max: 5)", false},
      {{{"lualatexPath", "/nulle/part/lualatex"}}, "LuaLaTeX non trouvé : le chemin configuré /nulle/part/lualatex ne répond pas", false},
      {{{"dateRange", {"01_09_2025", "31_02_2025"}}}, "Format de date invalide pour date_range end: 31_02_2025", true},
      {{{"dateRange", {"1er", "02_09_2025"}}}, "Format de date invalide pour date_range start: 1er", true},
  };
  for (const auto& c : cases) {
    if (c.with_database) add_database();
    auto [ok, v] = invoke("compile_progression_batch", args(c.extra));
    EXPECT_FALSE(ok) << c.extra;
    EXPECT_TRUE(v.get<std::string>().starts_with(c.error)) << v;
    EXPECT_FALSE(batch_running().load()) << c.extra;
  }
  EXPECT_TRUE(log_.names().empty());

  // No database folder: "started", an empty completion, no worker; a bad range is not looked at.
  fs::remove_all(base() / "6eme");
  auto [ok, v] = invoke("compile_progression_batch", args({{"dateRange", {"x", "y"}}}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(v, "started");
  EXPECT_FALSE(batch_running().load());
  EXPECT_EQ(log_.named("batch-complete"),
            std::vector<json>{json::parse(R"({"compiled":0,"failed":0,"errors":[],"alreadyCompiled":0,)"
                                          R"("message":"Aucune session compilée : aucune série générée dans la période."})")});

  // A cancel while idle is cleared by the next accepted batch, which runs to its end.
  EXPECT_EQ(invoke("cancel_batch_compilation", json::object()), (std::pair<bool, json>{true, nullptr}));
  EXPECT_TRUE(batch_cancel_requested().load());
  batch_cancel_requested().store(false);
  EXPECT_EQ(route("cancel_batch_compilation", json::object()), vz::dispatch::Outcome(nullptr));  // the remote method sets the same flag
  EXPECT_TRUE(batch_cancel_requested().load());
  add_database();
  EXPECT_EQ(invoke("compile_progression_batch", args()).second, "started");
  EXPECT_FALSE(batch_cancel_requested().load());
  ASSERT_TRUE(log_.wait_batch_end());
  auto progress = log_.named("batch-progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0]["status"], "failed");  // the stand-in writes no PDF
}

TEST_F(CommandTest, TwoRequestsAtOnceStartOneBatch) {
  add_database();
  std::latch go(2);
  auto request = [&] {
    go.arrive_and_wait();
    return invoke("compile_progression_batch", args());
  };
  auto a = std::async(std::launch::async, request);
  auto b = std::async(std::launch::async, request);
  std::vector<json> answers{a.get().second, b.get().second};
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<json>{"Une compilation batch est déjà en cours", "started"}));
  EXPECT_TRUE(batch_running().load());  // the refusal left it to the running batch
  EXPECT_EQ(route("get_compilation_report", json::object()), vz::dispatch::Outcome(nullptr));
  ASSERT_TRUE(log_.wait_batch_end());
  EXPECT_EQ(log_.named("batch-complete").size(), 1u);
  EXPECT_EQ(route("get_compilation_report", json::object()), vz::dispatch::Outcome(nullptr));
}

TEST_F(CommandTest, RemoteControlRunsItAsAnAiAction) {
  add_database();
  auto refused = route("compile_progression_batch",
                       {{"generated_base", base().string()}, {"class_id", "6A"}, {"period_index", 0},
                        {"lualatex_path", "/bin/sh"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Programme refusé")) << refused.error();
  EXPECT_FALSE(batch_running().load());

  auto r = route("compile_progression_batch",
                 {{"generated_base", base().string()}, {"class_id", "6A"}, {"period_index", 0},
                  {"lualatex_path", (tmp_.path() / "bin" / "lualatex").string()}, {"compress_pdf", false}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "started");
  std::vector<std::string> actions;
  for (auto& e : log_.named(std::string(vz::dispatch::kBroadcastEvent))) {
    if (e["event"].get<std::string>().starts_with("ai_action")) actions.push_back(e["event"].get<std::string>());
    if (e["event"] == "ai_action_start") {
      EXPECT_EQ(e["data"]["label"], "Compilation batch - 6A");
    }
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"ai_action_start", "ai_action_complete"}));
  EXPECT_EQ(route("cancel_batch_compilation", json::object()), vz::dispatch::Outcome(nullptr));
  EXPECT_TRUE(batch_cancel_requested().load());
  ASSERT_TRUE(log_.wait_batch_end());
  // The remote client sees the batch's events too.
  bool broadcast_complete = false;
  for (auto& e : log_.named(std::string(vz::dispatch::kBroadcastEvent))) broadcast_complete |= e["event"] == "batch-complete";
  EXPECT_TRUE(broadcast_complete);
}

}  // namespace
