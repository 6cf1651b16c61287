#include "core/util/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::util {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a process is gone (or only a zombie waiting for its reaper).
bool gone(pid_t pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  if (!st) return true;
  std::string line;
  std::getline(st, line);
  auto k = line.rfind(')');
  return k != std::string::npos && k + 2 < line.size() && (line[k + 2] == 'Z' || line[k + 2] == 'X');
}

TEST(Process, CapturesOutputAndExitStatus) {
  ProcessSpec s{.program = "sh", .args = {"-c", "printf 'out; %s' \"$1\"; printf err >&2; exit 3", "sh", "a b"}};
  auto r = run_process(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "out; a b");
  EXPECT_EQ(r->stderr_text, "err");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->timed_out);
  EXPECT_FALSE(r->success());
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  auto r = run_process({.program = "echo", .args = {"$(id)", "a;b", "*"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "$(id) a;b *\n");
  EXPECT_TRUE(r->success());
}

TEST(Process, WorkingFolderEnvironmentAndClosedStdin) {
  test::TempDir tmp;
  ProcessSpec s{.program = "sh", .args = {"-c", "pwd; echo \"$VZ_X\"; echo \"${HOME-unset}\"; cat; echo done"}};
  s.cwd = tmp.path();
  s.env = {{"VZ_X", "1,5 é"}};
  s.env_remove = {"HOME"};
  s.timeout = test::patience(10s);
  auto r = run_process(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, fs::canonical(tmp.path()).string() + "\n1,5 é\nunset\ndone\n");
}

// With an allowlist, only the inherited variables it names, each by its exact name, reach the
// child: nothing that merely shares a prefix or a suffix with one; the variables the caller sets always do.
TEST(Process, OnlyAllowedVariablesAreInherited) {
  test::ScopedEnv key("OPENAI_API_KEY", "cle");
  test::ScopedEnv tex("TEXMFHOME", "/t");
  test::ScopedEnv inputs("BIBINPUTS", "/b");
  test::ScopedEnv token("VIZARAVU_MAKER_TOKEN", "jeton");
  test::ScopedEnv text_token("TEXT_API_TOKEN", "jeton");
  test::ScopedEnv secret_inputs("SECRET_INPUTS", "jeton");
  ProcessSpec s{.program = "sh", .args = {"-c", "env | sort"}};
  s.env = {{"VZ_SET", "1"}};
  s.env_allow = std::vector<std::string>{"PATH", "TEXMFHOME", "BIBINPUTS", "TEX*", "*INPUTS"};
  auto r = run_process(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(r->stdout_text.find("TEXMFHOME=/t\n"), std::string::npos) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("BIBINPUTS=/b\n"), std::string::npos);
  EXPECT_NE(r->stdout_text.find("VZ_SET=1\n"), std::string::npos);
  for (const char* hidden : {"OPENAI_API_KEY", "VIZARAVU_MAKER_TOKEN", "TEXT_API_TOKEN", "SECRET_INPUTS"})
    EXPECT_EQ(r->stdout_text.find(hidden), std::string::npos) << hidden;
  EXPECT_EQ(r->stdout_text.find("HOME="), r->stdout_text.find("TEXMFHOME=") + 5);  // HOME only within TEXMFHOME
}

// A child that writes a file past its file-size limit is ended by SIGXFSZ, the file stays at the
// limit; a caller's watch that says no more ends the child (killed, not left to its end).
TEST(Process, FileSizeLimitAndWatchStopAWriter) {
  test::TempDir dir;
  ProcessSpec s{.program = "sh", .args = {"-c", "exec head -c 3000000 /dev/zero > gros"}};
  s.cwd = dir.path();
  s.file_size_limit = std::uint64_t{1} << 20;
  s.timeout = 60s;
  auto r = run_process(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->signal, std::optional<int>(SIGXFSZ));
  EXPECT_LE(fs::file_size(dir / "gros"), std::uint64_t{1} << 20);
  ProcessSpec w{.program = "sh", .args = {"-c", "sleep 3600"}};
  w.timeout = test::patience(60s);
  w.watch_interval = 10ms;
  w.watch = [] { return false; };
  auto stopped = run_process(w);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped->stopped);
  EXPECT_FALSE(stopped->timed_out);
  EXPECT_FALSE(stopped->success());
  EXPECT_TRUE(stopped->signal.has_value());  // killed by the runner, not ended on its own
  EXPECT_FALSE(stopped->exit_code.has_value());
}

// A child past its memory limit fails its own allocation and ends; the caller goes on.
TEST(Process, MemoryLimitStopsAGreedyChild) {
  ProcessSpec s{.program = "python3", .args = {"-c", "x = bytearray(600 * 1024 * 1024); print('alloue')"}};
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  s.memory_limit = std::uint64_t{256} << 20;
  s.timeout = 60s;
  auto r = run_process(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->success());
  EXPECT_NE(r->stderr_text.find("MemoryError"), std::string::npos) << r->stderr_text;
  s.memory_limit.reset();
  s.args = {"-c", "x = bytearray(64 * 1024 * 1024); print('alloue')"};
  auto fine = run_process(s);
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->stdout_text, "alloue\n");
}

// A limit in processor time ends a child that computes past it, never one that only waits: the
// sleeper outlives the limit on the clock and ends by itself.
TEST(Process, ProcessorTimeLimitEndsTheComputingChildOnly) {
  struct Case {
    std::string name, script;
    bool limited;
  } cases[] = {{"computes", "while :; do :; done", true}, {"waits", "sleep 2; echo fini", false}};
  for (const auto& c : cases) {
    ProcessSpec s{.program = "sh", .args = {"-c", c.script}};
    s.cpu_limit = 1s;
    s.timeout = test::patience(30s);  // the backstop: far past what either child needs
    auto r = run_process(s);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->cpu_limited, c.limited) << c.name;
    EXPECT_FALSE(r->timed_out) << c.name;
    EXPECT_EQ(r->success(), !c.limited) << c.name;
    if (c.limited) {
      EXPECT_EQ(r->signal, SIGKILL) << c.name;
      EXPECT_GE(r->cpu_time, 900ms) << c.name;  // the accounting's samples fall a little short
    } else {
      EXPECT_EQ(r->stdout_text, "fini\n") << c.name;
    }
  }
}

// The child takes the nice value asked (never one below the caller's, which needs privileges).
TEST(Process, NiceValueOfTheChild) {
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const std::vector<std::pair<std::optional<int>, int>> cases = {
      {std::nullopt, own}, {7, std::max(own, 7)}, {own - 1, ::geteuid() == 0 ? own - 1 : own}, {19, 19}};
  for (const auto& [nice, want] : cases) {
    ProcessSpec s{.program = "nice"};
    s.nice = nice;
    auto r = run_process(s);
    ASSERT_TRUE(r && r->success()) << nice.value_or(-100);
    EXPECT_EQ(r->stdout_text, std::to_string(want) + "\n") << nice.value_or(-100);
  }
}

TEST(Process, StartErrors) {
  auto r = run_process({.program = "vz-no-such-program"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Programme introuvable: vz-no-such-program");
  ProcessSpec s{.program = "true"};
  s.cwd = "/nonexistent-folder-vz";
  auto r2 = run_process(s);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "Impossible de lancer true: dossier de travail: No such file or directory");
}

// A child can be given its input later, through a pipe the caller writes; the runner closes the
// caller's copy of the read end, so a writer facing a child that never started gets EPIPE, not a hang.
TEST(Process, StdinFromTheCallersPipe) {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ProcessSpec s{.program = "sh", .args = {"-c", "cat; echo fin"}};
  s.stdin_fd = fds[0];
  s.timeout = test::patience(10s);
  std::thread writer([w = fds[1]] {
    std::this_thread::sleep_for(100ms);  // after the child has started
    (void)!::write(w, "bonjour ", 8);
    ::close(w);
  });
  auto r = run_process(s);
  writer.join();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "bonjour fin\n");

  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ProcessSpec missing{.program = "vz-no-such-program"};
  missing.stdin_fd = fds[0];
  ASSERT_FALSE(run_process(missing));
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  ::signal(SIGPIPE, SIG_DFL);
}

// At the time-out the runner kills the child's whole group and answers: it does not wait for the
// grandchildren that still hold its output pipe (they would sleep for an hour).
TEST(Process, TimeoutKillsTheWholeGroup) {
  test::TempDir tmp;
  fs::path pids = tmp / "pids";
  ProcessSpec s{.program = "sh",
                .args = {"-c",
                         "sleep 3600 & echo $! > \"$1\"; (sleep 3600; echo late) & echo $! >> \"$1\"; echo started; wait",
                         "sh", pids.string()}};
  s.timeout = 400ms;
  s.poll_interval = 20ms;
  auto run = std::async(std::launch::async, [&] { return run_process(s); });
  pid_t a = 0, b = 0;
  auto read_pids = [&] {
    std::ifstream in(pids);
    a = b = 0;
    in >> a >> b;
    return a > 0 && b > 0;
  };
  if (run.wait_for(test::patience(30s)) != std::future_status::ready) {
    if (read_pids()) ::kill(a, SIGKILL), ::kill(b, SIGKILL);  // let the runner end before failing
    FAIL() << "the runner waited for the grandchildren instead of killing the group at its time-out";
  }
  auto r = run.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_EQ(r->stdout_text, "started\n");
  ASSERT_TRUE(read_pids());
  EXPECT_TRUE(test::eventually([&] { return gone(a) && gone(b); }, 5s));
  EXPECT_TRUE(gone(a));
  EXPECT_TRUE(gone(b));
}

TEST(Process, OutputIsBoundedAndDrained) {
  ProcessSpec s{.program = "sh", .args = {"-c", "head -c 3000000 /dev/zero; echo end >&2"}};
  s.max_output = 1000;
  s.timeout = 20s;
  auto r = run_process(s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success());  // the child never blocked on a full pipe
  EXPECT_EQ(r->stdout_text.size(), 1000u);
  EXPECT_TRUE(r->stdout_truncated);
  EXPECT_EQ(r->stderr_text, "end\n");
}

TEST(Process, DetachedLaunch) {
  test::TempDir tmp;
  ASSERT_TRUE(launch_detached("sh", {"-c", "echo ok > \"$1\"", "sh", (tmp / "out").string()}));
  EXPECT_TRUE(test::eventually([&] { return fs::exists(tmp / "out") && test::read_file(tmp / "out") == "ok\n"; }, 5s));
  EXPECT_EQ(test::read_file(tmp / "out"), "ok\n");
  EXPECT_EQ(launch_detached("vz-no-such-program", {}).error(), "Programme introuvable: vz-no-such-program");
  EXPECT_TRUE(find_program("sh"));
  EXPECT_FALSE(find_program("vz-no-such-program"));
}

// The descriptors listed by `ls -l /proc/self/fd` (number -> target), leaving out the one ls opened
// to read that folder.
std::map<int, std::string> listed_descriptors(const std::string& listing) {
  std::map<int, std::string> out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    auto space = line.rfind(' ', arrow - 1);
    int fd = std::atoi(line.substr(space + 1, arrow - space - 1).c_str());
    std::string target = line.substr(arrow + 4);
    if (target.starts_with("/proc/") && target.ends_with("/fd")) continue;
    out[fd] = target;
  }
  return out;
}

// Descriptors of the program that are not close-on-exec (a listening socket, a log file opened by
// fopen) are not inherited: a child gets its standard streams and what it is handed, nothing else.
TEST(Process, ChildrenGetOnlyTheirStandardStreams) {
  test::TempDir tmp;
  const int log = ::open((tmp / "program.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);  // no O_CLOEXEC
  ASSERT_GE(log, 3);
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 3);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);

  auto r = run_process({.program = "ls", .args = {"-l", "/proc/self/fd"}, .timeout = 20s});
  ASSERT_TRUE(r) << r.error();
  auto fds = listed_descriptors(r->stdout_text);
  EXPECT_EQ(fds.size(), 3u) << r->stdout_text;
  for (int fd : {0, 1, 2}) EXPECT_TRUE(fds.contains(fd)) << r->stdout_text;
  EXPECT_EQ(fds[0], "/dev/null");

  // What the caller hands (its input pipe) is the child's standard input.
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ::close(in[1]);
  ProcessSpec handed{.program = "ls", .args = {"-l", "/proc/self/fd"}, .timeout = 20s};
  handed.stdin_fd = in[0];
  r = run_process(handed);
  ASSERT_TRUE(r) << r.error();
  fds = listed_descriptors(r->stdout_text);
  EXPECT_EQ(fds.size(), 3u) << r->stdout_text;
  EXPECT_TRUE(fds[0].starts_with("pipe:")) << r->stdout_text;

  // A detached opener holds none of them either: its descriptors are read once it runs `sleep`.
  const fs::path out = tmp / "detached";
  ASSERT_TRUE(launch_detached("sh", {"-c", "echo $$ > \"$1.part\"; mv \"$1.part\" \"$1\"; exec sleep 30", "sh", out.string()}));
  ASSERT_TRUE(test::eventually([&] { return fs::exists(out); }, 20s)) << "the opener never ran";
  pid_t opener = 0;
  std::ifstream(out) >> opener;
  ASSERT_GT(opener, 0);
  const fs::path proc = "/proc/" + std::to_string(opener);
  ASSERT_TRUE(test::eventually([&] { return test::read_file(proc / "comm") == "sleep\n"; }, 20s));
  // `sleep` itself opens its libraries and locale files for a moment after the exec; a descriptor
  // the opener inherited stays for good, so the list must come down to the three streams.
  auto held = [&] {
    std::vector<int> fds;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(proc / "fd", ec)) fds.push_back(std::atoi(e.path().filename().c_str()));
    std::sort(fds.begin(), fds.end());
    return fds;
  };
  EXPECT_TRUE(test::eventually([&] { return held() == std::vector<int>{0, 1, 2}; }, 20s))
      << "the opener holds " << ::testing::PrintToString(held());
  ::kill(opener, SIGKILL);
  ::close(sock);
  ::close(log);
}

// Run as a separate program by ChildrenEndWithTheProgram: a parent whose child sleeps.
TEST(Process, HelperParentOfASleeper) {
  const char* out = std::getenv("VZ_PROCESS_HELPER_OUT");
  if (!out) GTEST_SKIP() << "the parent program of ChildrenEndWithTheProgram";
  (void)run_process({.program = "sh", .args = {"-c", "echo \"$PPID $$\" > \"$1.part\"; mv \"$1.part\" \"$1\"; exec sleep 60", "sh", out}});
}

// A child ends with the program that started it: a kill -9 of the program leaves no child running.
TEST(Process, ChildrenEndWithTheProgram) {
  test::TempDir tmp;
  const fs::path out = tmp / "pids";
  ProcessSpec parent{.program = fs::read_symlink("/proc/self/exe").string(), .args = {"--gtest_filter=Process.HelperParentOfASleeper"}};
  parent.env = {{"VZ_PROCESS_HELPER_OUT", out.string()}};
  parent.timeout = test::patience(120s);
  std::thread running([&] { (void)run_process(parent); });
  ASSERT_TRUE(test::eventually([&] { return fs::exists(out); }, 60s)) << "the parent program never started its child";
  pid_t program = 0, child = 0;
  std::ifstream(out) >> program >> child;
  ASSERT_GT(program, 0);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(gone(child));
  ::kill(program, SIGKILL);
  running.join();
  EXPECT_TRUE(test::eventually([&] { return gone(child); }, 30s)) << "the child outlived its program";
  ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace vz::util
