// Two real program processes on one workspace, driven through their remote controls: parallel
// saves into one monthly database are all kept, each under its own identifier.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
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

// One `vizaravu` in browser host mode, its working folder (and so its token) its own.
class Instance {
 public:
  // Returns as soon as the process is forked, so a caller learns that the program is up from
  // token(), not from this constructor. A failed fork leaves pid_ at -1, which the destructor
  // skips.
  Instance(const fs::path& folder, const fs::path& workspace, const fs::path& home) : folder_(folder) {
    fs::create_directories(folder);
    const std::string program = std::string(VZ_BINARY_DIR) + "/app/vizaravu";
    const std::string out = (folder / "output.txt").string();
    // Built before the fork because the envp pointers in the child point into these strings.
    // execve hands over this list alone, so nothing of the test runner's own environment reaches
    // the program.
    std::vector<std::string> env_s = {"HOME=" + home.string(),
                                      "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                      "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
                                      "ZRGEN_ROOT=" + workspace.string(),
                                      "VIZARAVU_HOST=browser",
                                      "PATH=/usr/bin:/bin"};
    pid_ = ::fork();
    // The child never leaves this block: execve replaces it or _exit ends it, so it cannot go on
    // running the test as a second copy.
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (auto& e : env_s) envp.push_back(e.data());
      envp.push_back(nullptr);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
      // token() looks under this folder, so the program must start in it. If it cannot be entered
      // or the program cannot run, the child exits and the parent sees an empty token once the
      // wait is over.
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }
  // Asks with SIGTERM, polls 50 times at 100 ms (about 5 s), then kills. The child is reaped on
  // both paths, so no zombie stays behind.
  ~Instance() {
    // Without this check a failed fork would call kill(-1, SIGTERM), which signals every process
    // the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The token, once the remote control has written it (at most test::patience(wait)).
  std::string token(std::chrono::seconds wait = 60s) const {
    const fs::path file = folder_ / ".zrgen" / "remote" / "auth-token";
    for (auto until = std::chrono::steady_clock::now() + vz::test::patience(wait); std::chrono::steady_clock::now() < until;) {
      std::error_code ec;
      // Only a file of exactly 36 bytes counts as a token, so a half-written one is polled again.
      // The error_code overload keeps a file that does not exist yet from throwing.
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

std::string request(const std::string& id, const std::string& cmd, const json& args, const std::string& token) {
  return json{{"id", id}, {"cmd", cmd}, {"args", args}, {"token", token}}.dump();
}

// The reply to request `id` (event texts in between are skipped).
std::optional<json> reply_to(vz::test::WsClient& c, const std::string& id) {
  // Each recv gets its own 60 s. A reply to another id is dropped like an event, so replies have
  // to be asked for in the order they arrive.
  for (;;) {
    auto text = c.recv(60s);
    if (!text) return std::nullopt;
    auto msg = json::parse(*text);
    if (msg.contains("status") && msg.value("id", "") == id) return msg;
  }
}

// The port among 9876-9878 whose server takes this token.
std::optional<std::uint16_t> port_of(const std::string& token, const std::set<std::uint16_t>& skip) {
  // The test cannot know which instance took which port, so each is probed with a harmless
  // command. An "ok" status shows that the token belongs to that server.
  for (std::uint16_t port : {9876, 9877, 9878}) {
    if (skip.count(port)) continue;
    auto c = vz::test::WsClient::connect(port);
    if (!c) continue;
    (*c)->send(request("probe", "get_zrgen_root", json::object(), token));
    auto r = reply_to(**c, "probe");
    if (r && (*r)["status"] == "ok") return port;
  }
  return std::nullopt;
}

TEST(TwoInstances, ParallelSavesAreAllKeptUnderDistinctIdentifiers) {
  vz::test::TempDir dir;
  const fs::path workspace = dir / "workspace", home = dir / "home";
  fs::create_directories(workspace / "config");
  fs::create_directories(workspace / "generated");
  fs::create_directories(home);
  Instance a(dir / "a", workspace, home);
  Instance b(dir / "b", workspace, home);
  const std::string token_a = a.token(), token_b = b.token();
  ASSERT_FALSE(token_a.empty()) << a.output();
  ASSERT_FALSE(token_b.empty()) << b.output();
  std::optional<std::uint16_t> port_a, port_b;
  // Up to 100 attempts with 200 ms between them. A port once found is kept, and b's search skips
  // a's port.
  for (int attempt = 0; attempt < 100 && (!port_a || !port_b); ++attempt) {
    if (!port_a) port_a = port_of(token_a, {});
    if (!port_b) port_b = port_of(token_b, port_a ? std::set<std::uint16_t>{*port_a} : std::set<std::uint16_t>{});
    if (!port_a || !port_b) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(port_a && port_b) << "both instances need a port among 9876-9878\n" << a.output() << b.output();
  ASSERT_NE(*port_a, *port_b);

  const std::string base = (workspace / "generated").string();
  // Every save uses this same class and date, so all 100 compete for the same identifier and the
  // same month file.
  const json set = {{"classe", "6A"},
                    {"date", "15_09_2025"},
                    {"questions", json::array({{{"theme", "t"}, {"enonce", "e"}, {"reponse", "r"},
                                                {"details", ""}, {"prompt", ""}}})}};
  // Ten connections, five to each instance, each sending ten saves at once.
  std::vector<std::string> ids;
  std::vector<std::string> failures;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int k = 0; k < 10; ++k) {
    threads.emplace_back([&, k] {
      // Even k goes to a and odd k to b, so both processes write during the same period.
      const bool to_a = k % 2 == 0;
      auto c = vz::test::WsClient::connect(to_a ? *port_a : *port_b);
      if (!c) {
        std::lock_guard lk(m);
        failures.push_back(c.error());
        return;
      }
      // All ten requests go out before a reply is read, so they can overlap. Ids are unique across
      // threads: k = 3, i = 7 gives "s37".
      for (int i = 0; i < 10; ++i)
        (*c)->send(request("s" + std::to_string(k * 10 + i), "save_question_set",
                           {{"question_set", set}, {"base_path", base}}, to_a ? token_a : token_b));
      for (int i = 0; i < 10; ++i) {
        const std::string id = "s" + std::to_string(k * 10 + i);
        auto r = reply_to(**c, id);
        // Taken after the blocking wait for the reply, so a slow answer does not hold up the other
        // threads.
        std::lock_guard lk(m);
        if (!r || (*r)["status"] != "ok") {
          failures.push_back(r ? r->dump() : id + ": no reply");
          continue;
        }
        // "data" is itself a JSON text inside the reply, hence the second parse.
        ids.push_back(json::parse((*r)["data"].get<std::string>())["zrId"].get<std::string>());
      }
    });
  }
  // After the joins, ids and failures can be read without the mutex.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 100u) << "an identifier was handed out twice";

  const json db = json::parse(vz::test::read_file(workspace / "generated" / "6A" / "database" / "database_2025_09.json"));
  EXPECT_EQ(db.size(), 100u) << "acknowledged saves were lost";
  for (const auto& id : ids) EXPECT_TRUE(db.contains(id)) << id;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(workspace / "generated" / "6A" / "database"))
    left.push_back(e.path().filename().string());
  // The month file must be the only entry: nothing used while saving may stay in the folder.
  EXPECT_EQ(left, std::vector<std::string>{"database_2025_09.json"});
}

}  // namespace
