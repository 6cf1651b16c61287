// Copy now, compress later: the queue of deferred compressions against a stand-in Ghostscript that
// waits for the test's signal.
#include "core/latex/deferred_compression.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "tests/support/gated_ghostscript.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Deferred : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path tex = dir / "tex", pdf = dir / "pdf";
  test::GatedGhostscript gs{dir.path(), pdf};
  void SetUp() override {
    fs::create_directories(tex);
    fs::create_directories(pdf);
    // The machine's idle time not known: the lanes count the processors (the load of the machine
    // that runs the tests does not change what the tests see).
    read_idle_processors_with([] { return std::nullopt; });
  }
  void TearDown() override {
    gs.open();
    wait_for_deferred_compressions();
    read_idle_processors_with({});
  }
  // LuaLaTeX's PDF of `name`, `size` times `fill`.
  fs::path built(const std::string& name, char fill, std::size_t size = 1000) {
    test::write_file(tex / (name + ".pdf"), test::pdf_like(fill, size));
    return tex / (name + ".pdf");
  }
  static std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
};

// A second compile of the same document while the first one's compression still runs: its copy is
// in place at once, and neither compression may put the first document back.
TEST_F(Deferred, AnEarlierCompressionNeverReplacesALaterCopy) {
  ASSERT_TRUE(copy_then_compress_later(gs.program(), built("doc", 'A'), pdf / "doc.pdf"));
  EXPECT_EQ(test::read_file(pdf / "doc.pdf"), test::pdf_like('A', 1000));  // before Ghostscript has run
  ASSERT_TRUE(gs.wait_for_runs(1));
  ASSERT_TRUE(copy_then_compress_later(gs.program(), built("doc", 'B'), pdf / "doc.pdf"));
  EXPECT_EQ(test::read_file(pdf / "doc.pdf"), test::pdf_like('B', 1000));
  ASSERT_TRUE(gs.wait_for_runs(2));  // both compressions run at once
  gs.open();
  wait_for_deferred_compressions();
  EXPECT_EQ(test::read_file(pdf / "doc.pdf"), test::pdf_like('B', 500));
  // No private copy of LuaLaTeX's PDF nor staged output stays.
  EXPECT_EQ(names(tex), std::set<std::string>{});
  EXPECT_EQ(names(pdf), (std::set<std::string>{"doc.pdf", "open", "runs"}));
}

// The compressions at once: the machine's processors, at most kDeferredCompressionLanes.
std::size_t free_lanes(std::size_t latex_runs = 0) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores > latex_runs ? cores - latex_runs : 0, 1, kDeferredCompressionLanes);
}

// Sessions queued at once: as many Ghostscripts run as there are free cores, at the lower priority;
// the others wait their turn.
TEST_F(Deferred, CompressionsRunOnTheFreeCoresAtALowerPriority) {
  const std::string days = "123456";
  for (char d : days) ASSERT_TRUE(copy_then_compress_later(gs.program(), built(std::string(1, d), d), pdf / (std::string(1, d) + ".pdf")));
  for (char d : days) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 1000)) << d;
  ASSERT_TRUE(gs.wait_for_runs(free_lanes()));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(gs.runs().size(), free_lanes());  // none started beside them
  gs.open();
  wait_for_deferred_compressions();
  for (char d : days) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 500)) << d;
  const auto runs = gs.runs();
  EXPECT_EQ(runs.size(), days.size());
  for (int nice : runs) EXPECT_GE(nice, kDeferredCompressionNice);
  EXPECT_EQ(names(tex), std::set<std::string>{});
}

// While LuaLaTeX runs hold every core but one, one compression runs beside them; as they end, the
// others start. The group counts what it compressed once every PDF of it is final.
TEST_F(Deferred, LatexRunsLeaveTheCompressionsTheOtherCores) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  auto batch = std::make_shared<CompressionGroup>();
  {
    std::vector<std::unique_ptr<LatexRunning>> runs;
    for (std::size_t i = 0; i < cores; ++i) runs.push_back(std::make_unique<LatexRunning>());
    for (char d : std::string("123"))
      ASSERT_TRUE(copy_then_compress_later(gs.program(), built(std::string(1, d), d), pdf / (std::string(1, d) + ".pdf"), batch));
    ASSERT_TRUE(gs.wait_for_runs(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(gs.runs().size(), 1u);
    EXPECT_EQ(test::read_file(pdf / "2.pdf"), test::pdf_like('2', 1000));
  }
  ASSERT_TRUE(gs.wait_for_runs(std::min<std::size_t>(3, free_lanes())));
  gs.open();
  const auto counts = batch->wait();
  EXPECT_EQ(counts.compressed, 3u);
  EXPECT_EQ(counts.kept, 0u);
  for (char d : std::string("123")) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 500)) << d;
}

// The lanes' count from what the machine has free: the processors this process may use less its
// LuaLaTeX runs, and no more than the whole processors left idle lately plus those the running
// compressions hold; one at least, kDeferredCompressionLanes at most.
TEST(CompressionLanes, CountTheProcessorsTheMachineHasFree) {
  const std::size_t most = kDeferredCompressionLanes;
  struct Case {
    const char* name;
    CoreState state;
    std::size_t lanes;
  } cases[] = {
      {"idle machine, nothing known", {15, std::nullopt, 0, 0}, most},
      {"four runs on 15 processors, idle not known", {15, std::nullopt, 4, 0}, most},
      {"four runs on 15 idle-ish processors", {15, 10.6, 4, 0}, most},
      {"runs on every processor", {4, std::nullopt, 4, 0}, 1},
      {"more runs than processors", {2, 0.0, 4, 1}, 1},
      {"two processors, one run", {2, 1.0, 1, 0}, 1},
      {"loaded machine: nothing idle", {15, 0.0, 4, 0}, 1},
      {"loaded machine, one compression running", {15, 0.0, 4, 1}, 1},
      {"part of a processor idle is no processor", {15, 0.9, 4, 1}, 1},
      {"one processor idle beside one compression", {15, 1.0, 4, 1}, 2},
      {"two and a half idle beside two", {15, 2.5, 4, 2}, most},
      {"idle processors outside the affinity", {3, 12.0, 2, 0}, 1},
      {"affinity of six, two runs, idle", {6, 6.0, 2, 0}, most},
      {"affinity of six, three runs", {6, 6.0, 3, 0}, 3},
      {"a reading below nothing", {15, -1.0, 0, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compression_lanes(c.state), c.lanes) << c.name;
}

// A machine whose processors other programs keep busy: one compression at a time, however long the
// others wait; once processors are left idle again, the next lanes start (no compile or compression
// has to end for that).
TEST_F(Deferred, ABusyMachineGetsOneLaneUntilProcessorsAreLeftIdle) {
  static std::atomic<double> idle;  // outlives the test: TearDown puts the machine's reading back
  idle.store(0.0);
  read_idle_processors_with([] { return std::optional<double>(idle.load()); });
  auto batch = std::make_shared<CompressionGroup>();
  for (char d : std::string("123"))
    ASSERT_TRUE(copy_then_compress_later(gs.program(), built(std::string(1, d), d), pdf / (std::string(1, d) + ".pdf"), batch));
  ASSERT_TRUE(gs.wait_for_runs(1));
  std::this_thread::sleep_for(kDeferredNewLaneWait + 500ms);  // a lane would have started by now
  EXPECT_EQ(gs.runs().size(), 1u);
  idle.store(static_cast<double>(std::thread::hardware_concurrency()));
  ASSERT_TRUE(gs.wait_for_runs(std::min<std::size_t>(3, free_lanes())));
  gs.open();
  const auto counts = batch->wait();
  EXPECT_EQ(counts.compressed, 3u);
  for (char d : std::string("123")) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 500)) << d;
}

// A batch's PDFs go through the lanes' long-lived Ghostscripts: a few start, not one per PDF, and
// every PDF is compressed.
TEST_F(Deferred, ABatchPaysGhostscriptsStartOncePerLane) {
  const fs::path lane_gs = dir / "lane-gs";
  test::write_file(lane_gs, test::ghostscript_stand_in("head -c 500 \"$in\" > \"$out\"",
                                                       "echo >> '" + (pdf / "starts").native() + "'"));
  fs::permissions(lane_gs, fs::perms::owner_all);
  auto batch = std::make_shared<CompressionGroup>();
  const std::string days = "123456789";
  for (char d : days)
    ASSERT_TRUE(copy_then_compress_later(lane_gs, built(std::string(1, d), d), pdf / (std::string(1, d) + ".pdf"), batch));
  const auto counts = batch->wait();
  EXPECT_EQ(counts.compressed, days.size());
  for (char d : days) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 500)) << d;
  // Queued at once, they go through the lanes' long-lived Ghostscripts: one start a lane at most
  // (how many lanes start depends on how long each PDF takes on this machine).
  const std::string starts = test::read_file(pdf / "starts");
  EXPECT_LE(static_cast<std::size_t>(std::count(starts.begin(), starts.end(), '\n')), kDeferredCompressionLanes);
  EXPECT_EQ(names(tex), std::set<std::string>{});
}

// A PDF that holds its lane (a heavy page) does not hold the batch: once the next PDFs have waited
// for it long enough, a new lane with a Ghostscript of its own compresses them.
TEST_F(Deferred, APdfThatHoldsItsLaneLeavesTheOthersToANewLane) {
  const fs::path lane_gs = dir / "lane-gs";
  test::write_file(lane_gs, test::ghostscript_stand_in("if [ \"$(head -c 6 \"$in\")\" = %PDF-H ]; then\n"
                                                       "  while [ ! -e '" + (pdf / "open").native() + "' ]; do sleep 0.02; done\nfi\n"
                                                       "head -c 500 \"$in\" > \"$out\"",
                                                       "echo >> '" + (pdf / "starts").native() + "'"));
  fs::permissions(lane_gs, fs::perms::owner_all);
  auto batch = std::make_shared<CompressionGroup>();
  for (char d : std::string("HAB"))
    ASSERT_TRUE(copy_then_compress_later(lane_gs, built(std::string(1, d), d), pdf / (std::string(1, d) + ".pdf"), batch));
  // The heavy one still held, the two others become final.
  const auto ceiling = std::chrono::steady_clock::now() + test::patience(20s);
  auto compressed = [&](char d) { return fs::file_size(pdf / (std::string(1, d) + ".pdf")) == 500; };
  while (!(compressed('A') && compressed('B')) && std::chrono::steady_clock::now() < ceiling) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(compressed('A') && compressed('B'));
  EXPECT_FALSE(compressed('H'));
  test::write_file(pdf / "open", "");
  const auto counts = batch->wait();
  EXPECT_EQ(counts.compressed, 3u);
  for (char d : std::string("HAB")) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 500)) << d;
  // The held lane's Ghostscript and at least one more (a loaded machine may start a third).
  const std::string starts = test::read_file(pdf / "starts");
  const auto started = static_cast<std::size_t>(std::count(starts.begin(), starts.end(), '\n'));
  EXPECT_GE(started, 2u);
  EXPECT_LE(started, kDeferredCompressionLanes);
}

// Without a program the PDF is copied only; a copy that fails is the error, LuaLaTeX's PDF stays
// where it was, and nothing is queued.
TEST_F(Deferred, CopyOnlyAndFailedCopy) {
  struct Case {
    std::string name;
    std::optional<fs::path> program;
    fs::path final_pdf;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"copy only", std::nullopt, pdf / "c.pdf", true},
      {"no program, no folder", std::nullopt, dir / "absent" / "c.pdf", false},
      {"stand-in, no folder", gs.program(), dir / "absent" / "c.pdf", false},
  };
  for (const auto& c : cases) {
    auto r = copy_then_compress_later(c.program, built("c", 'C'), c.final_pdf);
    EXPECT_EQ(r.has_value(), c.copied) << c.name;
    if (r) {
      EXPECT_EQ(test::read_file(c.final_pdf), test::pdf_like('C', 1000)) << c.name;
    } else {
      EXPECT_TRUE(r.error().starts_with("Échec de la copie du PDF : ")) << c.name << ": " << r.error();
    }
    wait_for_deferred_compressions();  // returns at once: nothing queued
    EXPECT_EQ(names(tex), c.copied ? std::set<std::string>{} : std::set<std::string>{"c.pdf"}) << c.name;
    fs::remove(tex / "c.pdf");
  }
  EXPECT_TRUE(gs.runs().empty());
}

}  // namespace
}  // namespace vz::latex
