// The program's exit while compressions are queued and running (its own binary: the queue does
// not compress again once ended).
#include "core/latex/deferred_compression.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/gated_ghostscript.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The running compressions end and install their PDFs, the waiting ones are dropped: their PDFs
// stay the uncompressed copies and no private copy is left.
TEST(DeferredExit, WaitingCompressionsAreDroppedAndRunningOnesEnd) {
  test::TempDir dir;
  const fs::path tex = dir / "tex", pdf = dir / "pdf";
  fs::create_directories(tex);
  fs::create_directories(pdf);
  test::GatedGhostscript gs(dir.path(), pdf);
  const std::string days = "1234";
  for (char d : days) {
    test::write_file(tex / "built.pdf", std::string(1000, d));
    ASSERT_TRUE(copy_then_compress_later(gs.program(), tex / "built.pdf", pdf / (std::string(1, d) + ".pdf")));
    if (d == '1') ASSERT_TRUE(gs.wait_for_runs(1));  // the queue keeps its order: 1 and 2 run first
    if (d == '2') ASSERT_TRUE(gs.wait_for_runs(2));
  }
  std::thread exiting(end_deferred_compressions);
  // The waiting ones' private copies go at once; then the running ones may end.
  auto private_copies = [&] { return std::distance(fs::directory_iterator(tex), fs::directory_iterator()); };
  test::eventually([&] { return private_copies() <= 2; }, 10s, 20ms);
  EXPECT_EQ(private_copies(), 2);
  gs.open();
  exiting.join();
  for (char d : days)
    EXPECT_EQ(test::read_file(pdf / (std::string(1, d) + ".pdf")), std::string(d <= '2' ? 500 : 1000, d)) << d;
  EXPECT_EQ(private_copies(), 0);
  EXPECT_EQ(gs.runs().size(), 2u);

  // A copy after the end is not compressed.
  test::write_file(tex / "built.pdf", std::string(1000, 'L'));
  ASSERT_TRUE(copy_then_compress_later(gs.program(), tex / "built.pdf", pdf / "late.pdf"));
  wait_for_deferred_compressions();
  EXPECT_EQ(test::read_file(pdf / "late.pdf"), std::string(1000, 'L'));
  EXPECT_EQ(private_copies(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(pdf), fs::directory_iterator()), 7);  // 5 PDFs, runs, open
}

}  // namespace
}  // namespace vz::latex
