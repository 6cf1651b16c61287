// What the page keeps between starts, in the program's own file: changes land whole and in one
// write, another instance's keys survive a change, and an unreadable file is set aside, not lost.
#include "app/shell/plugins/page_storage.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using vz::shell::PageStorage;

namespace {

std::string read(const fs::path& p) { return vz::util::read_regular_file(p).value_or(""); }

}  // namespace

TEST(PageStorage, KeepsWhatThePageSetAcrossInstancesAndStarts) {
  vz::test::TempDir dir;
  const fs::path file = dir.path() / "vi-zaravu" / "page-storage.json";
  PageStorage first(file);
  auto none = first.load();
  EXPECT_EQ(none["exists"], false);
  EXPECT_TRUE(none["values"].empty());
  ASSERT_TRUE(first.apply({{"vizaravu-dashboard", R"({"questionsPerSession":5})"}, {"vizaravu-ui", "{}"}}, {}));
  // Another instance on the same file: its change keeps the first one's keys.
  PageStorage other(file);
  ASSERT_TRUE(other.apply({{"vizaravu-generator", R"({"browseClassId":"5eme"})"}}, {"vizaravu-ui"}));
  auto again = PageStorage(file).load();
  EXPECT_EQ(again["exists"], true);
  EXPECT_EQ(again["values"], (nlohmann::json{{"vizaravu-dashboard", R"({"questionsPerSession":5})"},
                                             {"vizaravu-generator", R"({"browseClassId":"5eme"})"}}));
  EXPECT_FALSE(again.contains("warning"));
  // Written as a JSON document of texts, nothing else left in the folder.
  EXPECT_EQ(read(file).front(), '{');
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(PageStorage, SetsAsideAFileItCannotRead) {
  vz::test::TempDir dir;
  const fs::path file = dir.path() / "page-storage.json";
  for (const char* bad : {"{\"a\": ", "[1, 2]", "texte"}) {
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    std::ofstream(file) << bad;
    PageStorage kept(file);
    auto r = kept.load();
    ASSERT_TRUE(r.contains("warning")) << bad;
    EXPECT_NE(r["warning"].get<std::string>().find("mis de côté"), std::string::npos);
    EXPECT_TRUE(r["values"].empty());
    // The unreadable content is kept under a dated name; the next change starts a new file.
    ASSERT_TRUE(kept.apply({{"k", "v"}}, {}));
    std::size_t aside = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("page-storage.json.illisible-")) {
        ++aside;
        EXPECT_EQ(read(e.path()), bad);
      }
    EXPECT_EQ(aside, 1u) << bad;
    EXPECT_EQ(PageStorage(file).load()["values"], (nlohmann::json{{"k", "v"}}));
  }
}

// A named pipe or a link to /dev/zero in place of the file: the load answers at once with the
// defaults and a warning, the lock is let go, and the next change writes a regular file. Run in a
// child with a memory bound, so that a reader that blocks or reads without end fails the test
// instead of holding or filling the machine.
TEST(PageStorage, APipeOrADeviceInPlaceOfTheFileNeitherStallsNorBlocksTheNextWrite) {
  for (const std::string kind : {"pipe", "zero"}) {
    vz::test::TempDir dir;
    const fs::path file = dir.path() / "page-storage.json";
    if (kind == "pipe") ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else fs::create_symlink("/dev/zero", file);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlim_t bound = rlim_t{1} << 30;
      struct rlimit mem {bound, bound};
      ::setrlimit(RLIMIT_AS, &mem);
      PageStorage kept(file);
      auto r = kept.load();
      bool ok = r.contains("warning") && r["values"].empty() && kept.apply({{"k", "v"}}, {});
      ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    vz::test::eventually([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(60),
                         std::chrono::milliseconds(100));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << kind << ": the load did not answer within a minute";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << kind;
    EXPECT_EQ(PageStorage(file).load()["values"], (nlohmann::json{{"k", "v"}})) << kind;
  }
}
