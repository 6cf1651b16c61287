// The program's exit while compressions are queued and running, and the next start (its own binary:
// the queue does not compress again once ended; the next start is this binary started again).
#include "core/latex/deferred_compression.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/process.hpp"
#include "tests/support/gated_ghostscript.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNextStart = "VZ_TEST_NEXT_START_JOURNAL";

std::size_t journal_entries(const fs::path& journal) {
  if (!fs::exists(journal)) return 0;
  return nlohmann::json::parse(test::read_file(journal)).size();
}

// The program closed right after a batch: the compressions waiting and the one running are left
// at once (no PDF half-written, the uncompressed copies in place), the next start compresses them.
TEST(DeferredExit, CompressionsLeftAtExitAreFinishedAtTheNextStart) {
  test::TempDir dir;
  const fs::path tex = dir / "tex", pdf = dir / "pdf", journal = dir / "data" / "compressions.json";
  fs::create_directories(tex);
  fs::create_directories(pdf);
  keep_compressions_in(journal);
  test::GatedGhostscript gs(dir.path(), pdf);
  const std::string days = "1234";
  {
    // The LuaLaTeX runs of a batch hold every core but one: one compression runs, three wait.
    std::vector<std::unique_ptr<LatexRunning>> runs;
    for (unsigned i = 1; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      runs.push_back(std::make_unique<LatexRunning>());
    for (char d : days) {
      test::write_file(tex / "built.pdf", test::pdf_like(d, 1000));
      ASSERT_TRUE(copy_then_compress_later(gs.program(), tex / "built.pdf", pdf / (std::string(1, d) + ".pdf")));
    }
    ASSERT_TRUE(gs.wait_for_runs(1));
    ASSERT_TRUE(test::eventually([&] { return journal_entries(journal) == days.size(); }, 10s, 20ms));
    end_deferred_compressions();  // the gate stays shut: the running Ghostscript is stopped
  }
  for (char d : days) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 1000)) << d;
  EXPECT_EQ(std::distance(fs::directory_iterator(tex), fs::directory_iterator()), 0);  // no private copy
  EXPECT_EQ(journal_entries(journal), days.size());

  // A copy after the end is not compressed (nor kept for later: it was never queued).
  test::write_file(tex / "built.pdf", test::pdf_like('L', 1000));
  ASSERT_TRUE(copy_then_compress_later(gs.program(), tex / "built.pdf", pdf / "late.pdf"));
  wait_for_deferred_compressions();
  EXPECT_EQ(test::read_file(pdf / "late.pdf"), test::pdf_like('L', 1000));
  // A PDF compiled again by another instance meanwhile is not the copy the journal knows: left alone.
  test::write_file(pdf / "4.pdf", test::pdf_like('N', 900));

  // The next start: this binary again, with the journal.
  gs.open();
  util::ProcessSpec next;
  next.program = fs::read_symlink("/proc/self/exe").native();
  next.args = {"--gtest_filter=DeferredExit.NextStart"};
  next.env = {{kNextStart, journal.native()}};
  next.capture_output = true;
  next.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(test::patience(60s));
  auto r = util::run_process(next);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->success()) << r->stdout_text << r->stderr_text;
  for (char d : std::string("123")) EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), test::pdf_like(d, 500)) << d;
  EXPECT_EQ(test::read_file(pdf / "4.pdf"), test::pdf_like('N', 900));
  EXPECT_EQ(test::read_file(pdf / "late.pdf"), test::pdf_like('L', 1000));
  EXPECT_EQ(journal_entries(journal), 0u);
  // Only the six PDFs and the stand-in's notes: no staged output stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(pdf), fs::directory_iterator()), 7);
}

// The next start of the test above (run by it alone).
TEST(DeferredExit, NextStart) {
  const char* journal = std::getenv(kNextStart);
  if (!journal) GTEST_SKIP() << "started by CompressionsLeftAtExitAreFinishedAtTheNextStart";
  keep_compressions_in(journal);
  wait_for_deferred_compressions();
}

}  // namespace
}  // namespace vz::latex
