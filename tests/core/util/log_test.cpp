#include "core/util/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/support.hpp"

namespace vz::util {
namespace {

namespace fs = std::filesystem;

TEST(Log, DefaultFolderFollowsXdgDataHome) {
  {
    test::ScopedEnv x("XDG_DATA_HOME", "/tmp/xdg");
    EXPECT_EQ(default_log_dir(), fs::path("/tmp/xdg/vi-zaravu/logs"));
  }
  test::ScopedEnv x("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv h("HOME", "/home/t");
  EXPECT_EQ(default_log_dir(), fs::path("/home/t/.local/share/vi-zaravu/logs"));
}

TEST(Log, FileNeverGrowsPastTheLimit) {
  test::TempDir tmp;
  auto early = logger("va_vodaze::test::early");
  early->info("before init: standard output only");
  ASSERT_TRUE(init_logging(tmp.path(), false));
  auto a = logger("va_vodaze");
  auto b = logger("da_dodizorir::latex::compiler");
  EXPECT_EQ(a, logger("va_vodaze"));
  fs::path file = tmp / kLogFileName;
  std::uintmax_t biggest = 0;
  for (int i = 0; i < 3000; ++i) {
    (i % 2 ? a : b)->info("line {} {}", i, std::string(static_cast<std::size_t>(i % 97), 'x'));
    if (i % 50 == 0) early->warn("warn {}", i);
    biggest = std::max(biggest, fs::file_size(file));
  }
  a->info("{}", std::string(100000, 'y'));  // one line longer than the limit
  biggest = std::max(biggest, fs::file_size(file));
  a->debug("not written");
  shutdown_logging();
  EXPECT_LE(biggest, kLogFileLimit);
  EXPECT_TRUE(fs::exists(tmp / "vi-zaravu.1.log"));
  EXPECT_LE(fs::file_size(tmp / "vi-zaravu.1.log"), kLogFileLimit);
  std::string old = test::read_file(tmp / "vi-zaravu.1.log");
  EXPECT_NE(old.find("info  da_dodizorir::latex::compiler] line"), std::string::npos) << old.substr(0, 200);
  EXPECT_EQ(test::read_file(file).find("not written"), std::string::npos);
}

// The log is opened in its folder, never through a link: a link put under the log's name
// is not written through, and what it points at stays as it was; the program logs to its standard
// output only. A folder of the log's own kept as it is: a log file there is appended to.
TEST(Log, ALinkUnderTheLogsNameIsNeverWrittenThrough) {
  test::TempDir tmp;
  const fs::path logs = tmp / "logs";
  fs::create_directories(logs);
  test::write_file(tmp / "secret.txt", "secret");
  fs::create_symlink(tmp / "secret.txt", logs / kLogFileName);
  EXPECT_FALSE(init_logging(logs, false));
  logger("va_vodaze")->warn("une ligne");
  shutdown_logging();
  EXPECT_EQ(test::read_file(tmp / "secret.txt"), "secret");
  EXPECT_TRUE(fs::is_symlink(logs / kLogFileName));

  fs::remove(logs / kLogFileName);
  test::write_file(logs / kLogFileName, "[avant]\n");
  ASSERT_TRUE(init_logging(logs, false));
  logger("va_vodaze")->warn("une ligne");
  shutdown_logging();
  const std::string text = test::read_file(logs / kLogFileName);
  EXPECT_TRUE(text.starts_with("[avant]\n")) << text;
  EXPECT_NE(text.find("une ligne"), std::string::npos) << text;
}

}  // namespace
}  // namespace vz::util
