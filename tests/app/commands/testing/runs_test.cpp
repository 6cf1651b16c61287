// Results, the execution log, the pending hand-off and screenshots on a temporary root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/util/log.hpp"
#include "tests/app/commands/testing/devtools_fixture.hpp"

namespace fs = std::filesystem;
using vz::test::failure;
using vz::test::success;

namespace {


class Runs : public vz::test::DevtoolsTest {
 protected:
  Runs() : DevtoolsTest("root") {}
};

TEST_F(Runs, ResultsGoToTheScenarioFolderOrThePanelFolder) {
  // A name containing "--" is taken as a scenario folder: the panel is ignored and the file is
  // plainly results.json.
  EXPECT_EQ(call("save_test_results", {{"panel", "ignored"}, {"name", "p--s"}, {"results", "R1"}}), success("null"));
  EXPECT_EQ(vz::test::read_file(root_ / "p--s" / "results.json"), "R1");
  // Any other name goes below the panel, whose slash gives nested folders. The name is sanitized
  // into the file name: "run 1.x" becomes "run_1_x".
  EXPECT_EQ(call("save_test_results", {{"panel", "a/b"}, {"name", "run 1.x"}, {"results", "R2"}}), success("null"));
  EXPECT_EQ(vz::test::read_file(root_ / "a" / "b" / "results-run_1_x.json"), "R2");
  EXPECT_EQ(call("save_test_results", {{"panel", "/tmp"}, {"name", "x"}, {"results", "R"}}),
            failure("Chemin invalide : doit être relatif"));
  // This name contains "--", so it is the one used as the folder, and it goes through the path
  // check too.
  EXPECT_EQ(call("save_test_results", {{"panel", "p"}, {"name", "../x--y"}, {"results", "R"}}),
            failure("Chemin invalide : traversée de répertoire interdite"));
}

TEST_F(Runs, ExecutionLogKeepsEntriesSortedAndSetsADamagedLogAside) {
  // The entry arrives as JSON text and is parsed before it is stored, hence the sorted keys and
  // the indentation in the file. It need not be an object, as the 3 below shows.
  EXPECT_EQ(call("append_execution_log", {{"entry", R"({"b":1,"a":2})"}}), success("null"));
  EXPECT_EQ(call("append_execution_log", {{"entry", "3"}}), success("null"));
  EXPECT_EQ(vz::test::read_file(root_ / "execution-log.json"), "[\n  {\n    \"a\": 2,\n    \"b\": 1\n  },\n  3\n]");
  // An entry that does not parse is refused and leaves the existing log byte for byte as it was.
  EXPECT_FALSE(call("append_execution_log", {{"entry", "{"}}).ok);
  EXPECT_EQ(vz::test::read_file(root_ / "execution-log.json"), "[\n  {\n    \"a\": 2,\n    \"b\": 1\n  },\n  3\n]");

  // A log that cannot be parsed does not block new entries: a new array is started with entry 4,
  // and the old bytes are kept under an "execution-log.damaged-" name.
  vz::test::write_file(root_ / "execution-log.json", "[1, damaged");
  EXPECT_EQ(call("append_execution_log", {{"entry", "4"}}), success("null"));
  EXPECT_EQ(vz::test::read_file(root_ / "execution-log.json"), "[\n  4\n]");
  int aside = 0;
  for (const auto& e : fs::directory_iterator(root_))
    if (e.path().filename().string().starts_with("execution-log.damaged-")) {
      ++aside;
      EXPECT_EQ(vz::test::read_file(e.path()), "[1, damaged");
    }
  // Exactly one copy: the refused entry earlier must not have set a log aside.
  EXPECT_EQ(aside, 1);
}

TEST_F(Runs, PendingTestIsHandedOverOnce) {
  EXPECT_EQ(call("check_pending_test", nlohmann::json::object()), success("null"));
  // A file holding only white space names no test, yet it is used up like a real one.
  vz::test::write_file(root_ / ".pending", "  \n ");
  EXPECT_EQ(call("check_pending_test", nlohmann::json::object()), success("null"));
  EXPECT_FALSE(fs::exists(root_ / ".pending"));
  // The surrounding blanks and line breaks are trimmed from the name. The first call removes the
  // file, so the second answers null.
  vz::test::write_file(root_ / ".pending", "\n p--s \n");
  EXPECT_EQ(call("check_pending_test", nlohmann::json::object()), success(R"("p--s")"));
  EXPECT_EQ(call("check_pending_test", nlohmann::json::object()), success("null"));
}

namespace {
// Makes entries of a folder impossible to remove: a read-only folder for an ordinary user, the
// immutable flag for root (who ignores permissions). Answers false where neither is possible.
bool lock_folder(const fs::path& dir, bool on) {
  // Removing an entry needs write permission on its folder. Mode 0500 takes that away but still
  // allows reading and entering, and 0700 gives it back.
  if (::geteuid() != 0) return ::chmod(dir.c_str(), on ? 0500 : 0700) == 0;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first so that only the immutable bit changes and the folder's other flags
  // survive. A file system without such flags fails here and the answer is false.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}
}

TEST_F(Runs, PendingTestThatCannotBeDeletedIsStillHandedOverWithAWarning) {
  // Written before the folder is locked, since a locked folder takes no new entries.
  vz::test::write_file(root_ / ".pending", "p--s\n");
  if (!lock_folder(root_, true)) GTEST_SKIP() << "this file system cannot make a folder read-only";
  // Keeps up to 16 formatted messages in memory, so the warning can be read back after the call.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto log = vz::util::logger("va_vodaze::commands::testing");
  log->sinks().push_back(sink);
  auto reply = call("check_pending_test", nlohmann::json::object());
  // The sink is removed and the folder unlocked before any check, because the ASSERT below can
  // leave the test early. A folder still locked could not be emptied by the temporary folder's
  // cleanup.
  log->sinks().erase(std::remove(log->sinks().begin(), log->sinks().end(), sink), log->sinks().end());
  lock_folder(root_, false);

  EXPECT_EQ(reply, success(R"("p--s")"));
  EXPECT_TRUE(fs::exists(root_ / ".pending"));
  auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[warning] Impossible de supprimer .pending: "), std::string::npos) << lines[0];
}

TEST_F(Runs, ScreenshotsAreDecodedAndCleaned) {
  // "PNG" in Base64, bare and as a PNG data URL.
  EXPECT_EQ(call("save_test_screenshot", {{"panel", "p--s"}, {"stepIndex", 0}, {"label", "ouvrir menu"}, {"base64Data", "UE5H"}}),
            success("null"));
  // Four Base64 characters carry three bytes. The label's space becomes an underscore, and the
  // step number is not padded.
  EXPECT_EQ(vz::test::read_file(root_ / "p--s" / "screenshots" / "step-0-ouvrir_menu.png"), "PNG");
  EXPECT_EQ(call("save_test_screenshot", {{"panel", "p--s"}, {"stepIndex", 12}, {"label", "b"}, {"base64Data", "data:image/png;base64,UE4="}}),
            success("null"));
  EXPECT_EQ(vz::test::read_file(root_ / "p--s" / "screenshots" / "step-12-b.png"), "PN");
  // In order: another image type, missing padding, a trailing newline, leftover bits that are not
  // zero, a single character that cannot fill a byte, and data after the padding. In "UE5=" the
  // "5" stands for 57, binary 111001, whose last two bits belong to no byte; the "4" of "UE4=" is
  // 56 and leaves them zero.
  for (std::string bad : {"data:image/jpeg;base64,UE5H", "UE4", "UE5H\n", "UE5=", "U===", "UE4=UE5H"}) {
    auto r = call("save_test_screenshot", {{"panel", "p--s"}, {"stepIndex", 1}, {"label", "x"}, {"base64Data", bad}});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_NE(r.text.find("Erreur de décodage base64: "), std::string::npos) << r;
  }
  EXPECT_FALSE(call("save_test_screenshot", {{"panel", "p"}, {"stepIndex", -1}, {"label", "x"}, {"base64Data", ""}}).ok);
  // Cleaning empties the folder but keeps it, and for a scenario without one it creates it, as the
  // next call shows.
  EXPECT_EQ(call("clean_scenario_screenshots", {{"scenarioId", "p--s"}}), success("null"));
  EXPECT_TRUE(fs::is_empty(root_ / "p--s" / "screenshots"));
  EXPECT_EQ(call("clean_scenario_screenshots", {{"scenarioId", "new"}}), success("null"));
  EXPECT_TRUE(fs::is_directory(root_ / "new" / "screenshots"));
  EXPECT_EQ(call("clean_scenario_screenshots", {{"scenarioId", "../x"}}),
            failure("Chemin invalide : traversée de répertoire interdite"));
  // A NUL would cut the name: refused, and no folder is made of the part before it.
  EXPECT_EQ(call("clean_scenario_screenshots", {{"scenarioId", std::string("nulB") + '\0' + "x"}}),
            failure("Chemin invalide : caractère nul interdit"));
  EXPECT_FALSE(fs::exists(root_ / "nulB"));
}

}  // namespace
