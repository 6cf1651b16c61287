// The program's shared libraries as each host maps them: without a window it loads neither GTK nor
// WebKitGTK; with one it loads the window library, and the window's loop runs the start-up. Neither
// maps libcurl (and its TLS, Kerberos and LDAP libraries) before its first HTTP request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One program started with exactly `env`, its output in `folder`, stopped when destroyed.
class Program {
 public:
  Program(const fs::path& folder, std::vector<std::string> env) : folder_(folder) {
    fs::create_directories(folder);
    const std::string program = std::string(VZ_BINARY_DIR) + "/app/vizaravu";
    const std::string out = (folder / "output.txt").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }
  ~Program() {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string maps() const { return vz::test::read_file("/proc/" + std::to_string(pid_) + "/maps"); }
  std::string output() const { return vz::test::read_file(folder_ / "output.txt"); }
  // True once `ready` holds, false when the program ended or test::patience(60 s) went by.
  template <class F>
  bool wait_for(F ready) const {
    for (auto until = std::chrono::steady_clock::now() + vz::test::patience(60s); std::chrono::steady_clock::now() < until;) {
      if (ready()) return true;
      if (!alive()) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
};

std::vector<std::string> base_env(const fs::path& home) {
  return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_DATA_HOME=" + (home / ".local" / "share").string(), "ZRGEN_ROOT=" + (home / "ws").string(),
          "PATH=/usr/bin:/bin"};
}

bool maps_gui(const std::string& maps) {
  return maps.find("libgtk-3") != std::string::npos || maps.find("libwebkit2gtk") != std::string::npos ||
         maps.find("libvizaravu-window") != std::string::npos;
}

TEST(ProgramLibraries, HeadlessProgramMapsNoWindowToolkit) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  } cases[] = {
      {"browser host chosen, display named", {"VIZARAVU_HOST=browser", "DISPLAY=:0"}},
      {"no display", {}},
  };
  for (const auto& c : cases) {
    vz::test::TempDir dir;
    auto env = base_env(dir / "home");
    env.insert(env.end(), c.extra.begin(), c.extra.end());
    Program p(dir / "run", env);
    ASSERT_TRUE(p.wait_for([&] { return p.output().find("VIZARAVU_URL=http://127.0.0.1:") != std::string::npos; }))
        << c.name << ": " << p.output();
    EXPECT_FALSE(maps_gui(p.maps())) << c.name;
    EXPECT_EQ(p.maps().find("libcurl"), std::string::npos) << c.name;
  }
}

// Run under a virtual display (xvfb-run): the window library is loaded, its symbols bound to the
// program's, and the start-up runs inside the window's loop (the remote control writes its token).
TEST(ProgramLibraries, WindowProgramLoadsTheWindowLibrary) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  vz::test::TempDir dir;
  auto env = base_env(dir / "home");
  env.push_back(std::string("DISPLAY=") + display);
  env.push_back("VIZARAVU_HOST=window");
  if (const char* xa = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + xa);
  Program p(dir / "run", env);
  const fs::path token = dir / "run" / ".zrgen" / "remote" / "auth-token";
  ASSERT_TRUE(p.wait_for([&] {
    std::error_code ec;
    return fs::file_size(token, ec) == 36 && !ec;
  })) << p.output();
  const std::string maps = p.maps();
  EXPECT_NE(maps.find("libvizaravu-window.so"), std::string::npos);
  EXPECT_NE(maps.find("libwebkit2gtk"), std::string::npos);
  EXPECT_EQ(maps.find("libcurl"), std::string::npos);
}

}  // namespace
