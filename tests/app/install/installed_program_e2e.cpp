// `cmake --install` into a temporary prefix places everything the program needs, each found from
// the program's own place: the installed program compiles a series with its installed models and
// packages and draws the PDF's first page with its installed page drawer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/ws/ws_client.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The installed program in browser host mode; its working folder (and so its token) `folder`.
class Program {
 public:
  // Forks and replaces the child with the installed program, with a fresh environment and its
  // output sent to a file. The parent returns at once without knowing whether the exec worked: a
  // failed start shows only later, as a token that never appears. Callers therefore wait on
  // token() before connecting.
  Program(const fs::path& program, const fs::path& folder, const fs::path& workspace, const fs::path& home)
      : folder_(folder) {
    // The folder must exist before the fork, since the child opens its output file in it and then
    // makes it its working folder.
    fs::create_directories(folder);
    // This list is the child's whole environment, as execve inherits nothing from the test's own.
    // The home and XDG entries keep the user's real settings and caches out of the run.
    std::vector<std::string> env = {"HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                    "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
                                    "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                    "ZRGEN_ROOT=" + workspace.string(),
                                    "VIZARAVU_HOST=browser",
                                    "PATH=/usr/bin:/bin"};
    const std::string out = (folder / "output.txt").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // execve wants a null-terminated array of pointers. These point into the strings of env,
      // which must stay alive and unchanged until the call.
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      if (int null = ::open("/dev/null", O_RDONLY); null >= 0) ::dup2(null, 0);
      // The child leaves through _exit, so it never runs the test process's exit handlers or
      // flushes its copied buffers. Status 126 means the folder could not be entered, 127 that the
      // program could not be executed.
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }
  ~Program() {
    // After a failed fork pid_ is -1, and kill(-1, ...) would signal every process the user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Up to 50 polls 100 ms apart give the program about 5 s to stop by itself before SIGKILL. A
    // successful waitpid also reaps the child, so no zombie stays behind.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Waits for the running program to write its token, and gives an empty string when the deadline
  // passes.
  std::string token() const {
    const fs::path file = folder_ / ".zrgen" / "remote" / "auth-token";
    for (auto until = std::chrono::steady_clock::now() + vz::test::patience(60s); std::chrono::steady_clock::now() < until;) {
      std::error_code ec;
      // Only a file of exactly 36 bytes is read, so one that is missing or still partly written
      // leads to another try.
      if (fs::file_size(file, ec) == 36 && !ec) return vz::test::read_file(file);
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }
  std::string output() const { return vz::test::read_file(folder_ / "output.txt"); }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
};

// Sends one request and reads until the reply with its id arrives, skipping messages without a
// status or with another id. The wait applies to each receive, so skipped messages can make the
// whole call last longer. Nothing is returned when a receive yields no text.
std::optional<json> call(vz::test::WsClient& c, const std::string& id, const std::string& cmd, const json& args,
                         const std::string& token, std::chrono::seconds wait) {
  c.send(json{{"id", id}, {"cmd", cmd}, {"args", args}, {"token", token}}.dump());
  for (;;) {
    auto text = c.recv(wait);
    if (!text) return std::nullopt;
    auto msg = json::parse(*text);
    if (msg.contains("status") && msg.value("id", "") == id) return msg;
  }
}

// A reply's data: the value itself, or its text.
json data_of(const json& reply) {
  const json& d = reply["data"];
  return d.is_string() ? json::parse(d.get<std::string>()) : d;
}

json question(int i, const std::string& enonce) {
  return {{"theme", "Theme_" + std::to_string(i)}, {"enonce", enonce}, {"reponse", "$" + std::to_string(i) + "$"},
          {"details", ""}, {"prompt", ""}};
}

TEST(InstalledProgram, CompilesASeriesAndDrawsItsPageFromTheInstalledFiles) {
  vz::test::TempDir dir;
  const fs::path prefix = dir / "usr";
  const std::string install = std::string(VZ_CMAKE_COMMAND) + " --install '" + VZ_BINARY_DIR + "' --prefix '" +
                              prefix.string() + "' > '" + (dir / "install.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << vz::test::read_file(dir / "install.txt");
  for (const char* file : {"bin/vizaravu", "lib/vizaravu/vizaravu-pages", "lib/vizaravu/libvizaravu-window.so",
                           "share/vizaravu/templates/modele_ZR.tex", "share/vizaravu/texmf"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;

  const fs::path workspace = dir / "workspace", home = dir / "home";
  fs::create_directories(workspace / "config");
  fs::create_directories(home);
  // Declared after dir and before client, so destruction closes the connection first, then stops
  // the program, then removes the folder it runs in.
  Program program(prefix / "bin" / "vizaravu", dir / "run", workspace, home);
  const std::string token = program.token();
  ASSERT_FALSE(token.empty()) << program.output();
  std::unique_ptr<vz::test::WsClient> client;
  for (auto until = std::chrono::steady_clock::now() + vz::test::patience(60s);
       !client && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
    for (std::uint16_t port : {9876, 9877, 9878}) {
      auto c = vz::test::WsClient::connect(port);
      if (!c) continue;
      // Another process may hold one of these ports, so a connection alone proves nothing: the
      // client is kept only once a command sent with this run's token is answered "ok".
      auto r = call(**c, "probe", "get_zrgen_root", json::object(), token, 10s);
      if (r && (*r)["status"] == "ok") {
        client = std::move(*c);
        break;
      }
    }
  }
  ASSERT_TRUE(client) << "no remote control among 9876-9878 took the token\n" << program.output();

  const json set = {{"classe", "5A"},
                    {"date", "16_03_2026"},
                    {"questions", json::array({question(1, "Calculer $\\num{2.5}+1$."), question(2, "Aire d'un carré."),
                                               question(3, "$\\cperso{2.81*2}$")})}};
  const fs::path base = workspace / "generated";
  auto compiled = call(*client, "c", "compile_question_set",
                       {{"question_set", set},
                        {"generated_base", base.string()},
                        {"lualatex_path", ""},
                        {"template_path", (prefix / "share/vizaravu/templates/modele_ZR.tex").string()},
                        {"compress_pdf", false}},
                       token, 300s);
  ASSERT_TRUE(compiled) << program.output();
  ASSERT_EQ((*compiled)["status"], "ok") << compiled->dump();
  const json result = data_of(*compiled);
  ASSERT_TRUE(result["success"].get<bool>()) << result.dump(2);
  const std::string pdf = result["pdfPath"];
  EXPECT_TRUE(fs::is_regular_file(pdf)) << pdf;

  auto drawn = call(*client, "p", "convert_pdf_to_png", {{"pdf_path", pdf}, {"last_page", 1}}, token, 120s);
  ASSERT_TRUE(drawn) << program.output();
  ASSERT_EQ((*drawn)["status"], "ok") << drawn->dump();
  const json pages = data_of(*drawn);
  ASSERT_TRUE(pages["success"].get<bool>()) << pages.dump();
  ASSERT_FALSE(pages["images"].empty()) << pages.dump();
  const fs::path png = pages["images"][0].get<std::string>();
  ASSERT_TRUE(fs::is_regular_file(png)) << pages.dump();
  // A PNG file starts with the byte 0x89 followed by the letters "PNG", hence the three characters
  // from index 1.
  EXPECT_EQ(vz::test::read_file(png).substr(1, 3), "PNG");
}

}  // namespace
