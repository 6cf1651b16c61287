// The Landlock sandbox of a child process, seen through a shell run in it.
#include "core/util/sandbox.hpp"

#include <gtest/gtest.h>

#include "core/util/process.hpp"
#include "tests/support/support.hpp"

namespace vz::util {
namespace {

namespace fs = std::filesystem;

class SandboxTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path inside = dir / "inside";      // the write root
  fs::path readable = dir / "readable";  // a read root
  fs::path outside = dir / "outside";    // neither
  void SetUp() override {
    if (landlock_abi() == 0) GTEST_SKIP() << "Landlock is not available on this kernel: children run unconfined";
    for (const auto& d : {inside, readable, outside}) fs::create_directories(d);
    test::write_file(readable / "r.txt", "lisible");
    test::write_file(outside / "secret.txt", "secret");
    test::write_file(outside / "victim.txt", "victim");
  }
  ProcessResult sh(const std::string& script) {
    ProcessSpec s{.program = "sh", .args = {"-c", script}};
    s.sandbox = Sandbox{{"/usr", "/bin", "/lib", "/lib64", "/etc", readable}, {inside}};
    auto r = run_process(s);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : ProcessResult{};
  }
};

TEST_F(SandboxTest, WritesOnlyBeneathTheWriteRoots) {
  auto r = sh("echo a > '" + (inside / "a.txt").string() + "' && mkdir '" + (inside / "d").string() + "' && mv '" +
              (inside / "a.txt").string() + "' '" + (inside / "d" / "b.txt").string() + "' && cat '" +
              (readable / "r.txt").string() + "' && : > /dev/null");
  EXPECT_TRUE(r.success()) << r.stderr_text;
  EXPECT_EQ(r.stdout_text, "lisible");
  EXPECT_EQ(test::read_file(inside / "d" / "b.txt"), "a\n");

  // Each attack on the outside folder fails and leaves it as it was.
  const std::string o = outside.string();
  for (const std::string& attack :
       {"echo x > '" + o + "/new.txt'", "echo x >> '" + o + "/victim.txt'", "rm -f '" + o + "/victim.txt'",
        "mv '" + o + "/victim.txt' '" + o + "/moved.txt'", "mkdir '" + o + "/dir'", "ln -s /etc '" + o + "/l'",
        "mv '" + o + "/victim.txt' '" + inside.string() + "/stolen.txt'", "cat '" + o + "/secret.txt'",
        "ls '" + o + "'", "echo x > '" + (readable / "r.txt").string() + "'", "rm '" + (readable / "r.txt").string() + "'",
        "truncate -s 0 '" + (readable / "r.txt").string() + "'"}) {
    auto a = sh(attack);
    EXPECT_FALSE(a.success()) << attack;
    EXPECT_EQ(a.stdout_text.find("secret"), std::string::npos) << attack;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"secret.txt", "victim.txt"}));
  EXPECT_EQ(test::read_file(outside / "victim.txt"), "victim");
  EXPECT_EQ(test::read_file(readable / "r.txt"), "lisible");
  EXPECT_FALSE(fs::exists(inside / "stolen.txt"));
}

TEST_F(SandboxTest, TheParentKeepsItsRights) {
  sh("true");
  test::write_file(outside / "after.txt", "ok");  // the sandbox is the child's only
  EXPECT_EQ(test::read_file(outside / "after.txt"), "ok");
  // A program outside the read roots still runs: the program itself is always granted.
  ProcessSpec s{.program = "true"};
  s.sandbox = Sandbox{{"/lib", "/lib64", "/usr/lib"}, {}};
  auto r = run_process(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success());
}

// Landlock does not cover a file's times: the sandbox refuses the calls that set them, beneath the
// write roots too (touch -d, touch -m), and the dates stay as they were.
TEST_F(SandboxTest, NoFileTimesChange) {
  test::write_file(inside / "own.txt", "x");
  const auto outside_before = fs::last_write_time(outside / "victim.txt");
  const auto inside_before = fs::last_write_time(inside / "own.txt");
  for (const std::string& attack : {"touch -d 2000-01-01 '" + (outside / "victim.txt").string() + "'",
                                    "touch -m -d 2000-01-01 '" + (inside / "own.txt").string() + "'"}) {
    auto a = sh(attack);
    EXPECT_FALSE(a.success()) << attack;
  }
  EXPECT_EQ(fs::last_write_time(outside / "victim.txt"), outside_before);
  EXPECT_EQ(fs::last_write_time(inside / "own.txt"), inside_before);
  // Writing a file still sets its time as usual.
  EXPECT_TRUE(sh("echo y >> '" + (inside / "own.txt").string() + "'").success());
}

}  // namespace
}  // namespace vz::util
