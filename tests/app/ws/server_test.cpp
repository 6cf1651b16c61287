// Server start: token file, ports, status commands, handshake checks, connection accounting.
#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/ws/fixture.hpp"

#include <re2/re2.h>
#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <future>
#include <thread>

// Declared at global scope; inside vz::test the same declaration would name a different function
// and fail to link.
void vz_register_ws(vz::dispatch::Registry&);

namespace vz::test {
namespace {

using nlohmann::json;

// Runs one front-end command of this module and returns its answer.
dispatch::Answer run_command(base::AppHandle& app, const std::string& name) {
  // Built on the first call and shared by the later ones. The server's state is not in here:
  // commands reach it through the `app` passed with each call, so tests with different apps can
  // use one registry.
  static dispatch::Registry registry = [] {
    dispatch::Registry r;
    vz_register_ws(r);
    return r;
  }();
  std::promise<dispatch::Answer> answer;
  // The callback refers to the local promise, which is why the function waits for the answer
  // before it returns.
  dispatch::Call call{name, {}, [&](dispatch::Answer a) { answer.set_value(std::move(a)); }};
  EXPECT_TRUE(dispatch::invoke_handler(std::move(call), app, registry));
  return answer.get_future().get();
}

mode_t mode_of(const std::filesystem::path& p) {
  // Zeroed first, so that a path that cannot be read yields mode 0 and fails the comparison with
  // 0600 or 0700.
  struct stat st{};
  ::stat(p.c_str(), &st);
  // Drops the file type bits but keeps setuid, setgid and sticky, so equality with 0600 also shows
  // that none of those is set.
  return st.st_mode & 07777;
}

// The parent is used only if the last folder is exactly "app", with or without a trailing slash,
// and there is a parent to use. "apps" and "App" do not match, and a bare "app" has no parent in
// the text, so it stays as it is.
TEST(TokenFilePath, DevelopmentSourceFolderUsesItsParent) {
  struct Case {
    std::string cwd, expected;
  } cases[] = {
      {"/home/u/work", "/home/u/work/.zrgen/remote/auth-token"},
      {"/home/u/proj/app", "/home/u/proj/.zrgen/remote/auth-token"},
      {"/home/u/proj/app/", "/home/u/proj/.zrgen/remote/auth-token"},
      {"/home/u/proj/apps", "/home/u/proj/apps/.zrgen/remote/auth-token"},
      {"/home/u/App", "/home/u/App/.zrgen/remote/auth-token"},
      {"app", "app/.zrgen/remote/auth-token"},
      {".", "./.zrgen/remote/auth-token"},
  };
  for (const auto& c : cases) EXPECT_EQ(ws::token_file_path(c.cwd).string(), c.expected) << c.cwd;
}

class ServerStart : public WsServerTest {};

TEST_F(ServerStart, TokenFileHoldsTheTokenForTheUserOnly) {
  auto file = dir / ".zrgen/remote/auth-token";
  std::filesystem::create_directories(file.parent_path());
  // The old content is 100 characters and a token is 36, so anything left of it would make the
  // full match below fail. The looser mode set next shows that an existing file is tightened too.
  write_file(file, std::string(100, 'x'));  // a longer file from an earlier run
  ::chmod(file.c_str(), 0644);
  start();
  auto text = read_file(file);
  // A random (version 4) UUID in lower case: the third group starts with 4 and the fourth with 8,
  // 9, a or b. FullMatch also rules out a trailing newline.
  EXPECT_TRUE(RE2::FullMatch(text, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")) << text;
  EXPECT_EQ(text, handle->token);
  EXPECT_EQ(mode_of(file), 0600u);
  // The test created this folder itself with default permissions, so 0700 proves that the start
  // restricts a folder that already exists.
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  auto answer = run_command(app, "ws_get_token");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, json(text));
  // A file used on the way to writing the token must be gone once the start has returned.
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "auth-token") << "stray file left";

  // A second start writes a new token over the first.
  auto second = ws::start_ws_server(app, {.ports = {free_port()}, .working_folder = dir.path()});
  ASSERT_TRUE(second.has_value()) << second.error();
  // The first server is still running, so the second one needs its own free port and becomes the
  // owner of the token file.
  EXPECT_NE((*second)->token, text);
  EXPECT_EQ(read_file(file), (*second)->token);
  // This handle is a local of the test, not the fixture's, so it is stopped here.
  ws::stop_ws_server(**second);
}

TEST_F(ServerStart, TakenPortFallsBackToTheNextOne) {
  // Occupied before free_port is asked, so the two candidates cannot be the same port.
  HeldPort taken;
  auto next = free_port();
  start({.ports = {taken.port(), next}});
  EXPECT_EQ(port(), next);
  auto taken_addr = "127.0.0.1:" + std::to_string(taken.port());
  // Only the prefix is compared, because the reason after it is the system's own error text.
  EXPECT_TRUE(logs.has_prefix("WS: failed to bind " + taken_addr + ": "));
  EXPECT_TRUE(logs.has("WS: bound to 127.0.0.1:" + std::to_string(next)));
  EXPECT_TRUE(logs.has("WS: server started on port " + std::to_string(next)));
  auto status = run_command(app, "ws_get_status");
  ASSERT_TRUE(status.ok);
  // The exact text also fixes the order of the keys, which is not alphabetical.
  EXPECT_EQ(status.value.dump(),
            R"({"enabled":true,"port":)" + std::to_string(next) + R"(,"active_connections":0})");
}

TEST_F(ServerStart, NoFreePortFailsAfterRewritingTheToken) {
  HeldPort a, b, c;
  auto r = ws::start_ws_server(app, {.ports = {a.port(), b.port(), c.port()}, .working_folder = dir.path()});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to bind WebSocket server on any candidate port");
  for (auto p : {a.port(), b.port(), c.port()})
    EXPECT_TRUE(logs.has_prefix("WS: failed to bind 127.0.0.1:" + std::to_string(p) + ": "));
  // 36 characters is one whole token, 32 hex digits and 4 hyphens. It is there although no port
  // could be bound, so the file is written before binding starts.
  EXPECT_EQ(read_file(dir / ".zrgen/remote/auth-token").size(), 36u);
}

TEST_F(ServerStart, UncreatableTokenFolderFailsBeforeBinding) {
  // A regular file stands where the working folder should be, so no folder can be created below
  // it. The port is free, which leaves the token folder as the only cause of failure.
  write_file(dir / "plain-file", "x");
  auto p = free_port();
  auto r = ws::start_ws_server(app, {.ports = {p}, .working_folder = dir / "plain-file"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Failed to create token directory: ")) << r.error();
  EXPECT_FALSE(logs.has_prefix("WS: bound to"));
}

// No server is started in this test, so the app has no server state to hand to the commands. The
// error text depends on the command's name.
TEST_F(ServerStart, CommandsWithoutServerFailWithTheManagedStateText) {
  for (std::string name : {"ws_get_status", "ws_get_token"}) {
    auto a = run_command(app, name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, json(dispatch::state_not_managed_text(name)));
  }
}

// ---------------------------------------------------------------------------------------------
// Handshake.

class Handshake : public WsServerTest {};

// Host must be a loopback name as a whole, with any port: the last case only begins with one and
// is refused. Origin may be missing, but if it is sent it must be the application's own; the
// literal "null" that browsers send for opaque origins is refused too.
TEST_F(Handshake, ForeignOriginOrHostIsRefusedAndGetsNothing) {
  start();
  struct Case {
    std::string host;
    std::vector<std::pair<std::string, std::string>> headers;
    bool accepted;
  } cases[] = {
      {"127.0.0.1", {}, true},
      {"localhost:9876", {}, true},
      {"[::1]:1", {}, true},
      {"127.0.0.1", {{"Origin", "vizaravu://localhost"}}, true},
      {"127.0.0.1", {{"Origin", "https://evil.example"}}, false},
      {"127.0.0.1", {{"Origin", "null"}}, false},
      {"evil.example", {}, false},
      {"127.0.0.1.evil.example:80", {}, false},
  };
  for (const auto& c : cases) {
    WsClient::Options o{c.host, "/", c.headers};
    // The client lives for one round only, so the accepted connections also have to be gone before
    // the final wait for 0.
    auto client = WsClient::connect(port(), o);
    EXPECT_EQ(client.has_value(), c.accepted) << c.host << (c.headers.empty() ? "" : " " + c.headers[0].second);
  }
  EXPECT_TRUE(logs.has_prefix("WS: handshake failed for 127.0.0.1:"));
  EXPECT_TRUE(wait_active(0));
}

TEST_F(Handshake, SilentPeerIsDroppedAfterTheTimeOut) {
  start({.handshake_timeout = std::chrono::milliseconds(200)});
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::address_v4::loopback(), port()});
  // The connection counts as active from the moment it is accepted, before any handshake.
  EXPECT_TRUE(wait_active(1));
  char byte;
  boost::system::error_code ec;
  s.read_some(boost::asio::buffer(&byte, 1), ec);  // returns when the server closes
  EXPECT_TRUE(ec);
  EXPECT_TRUE(wait_active(0));
  EXPECT_TRUE(logs.wait_prefix("WS: handshake failed for 127.0.0.1:"));
}

TEST_F(Handshake, PlainHttpRequestIsAHandshakeFailure) {
  start();
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::address_v4::loopback(), port()});
  // The request is complete down to its blank line but asks for no upgrade, so the server can
  // judge it without waiting for more.
  std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  boost::asio::write(s, boost::asio::buffer(req));
  EXPECT_TRUE(logs.wait_prefix("WS: handshake failed for 127.0.0.1:"));
  EXPECT_TRUE(wait_active(0));
}

TEST_F(Handshake, ConnectionsBeyondTheLimitAreRefused) {
  start({.max_connections = 2});
  auto a = plain_client();
  auto b = plain_client();
  ASSERT_TRUE(a && b);
  // Both places are held by clients that gave the token.
  EXPECT_EQ(call(*a, "a", "get_zrgen_root", nullptr)["status"], "ok");
  EXPECT_EQ(call(*b, "b", "get_zrgen_root", nullptr)["status"], "ok");
  EXPECT_FALSE(WsClient::connect(port()).has_value());
  EXPECT_TRUE(logs.has_prefix("WS: connection limit reached"));
  a.reset();
  // The server learns of the closed socket a little later, so the place has to be seen free before
  // the next connect.
  EXPECT_TRUE(wait_active(1));
  EXPECT_TRUE(WsClient::connect(port()).has_value());
}

TEST_F(Handshake, DisconnectIsLoggedWithTheRemainingCount) {
  start();
  auto a = plain_client();
  auto b = plain_client();
  // Both must be counted before one leaves, otherwise the logged remainder might not be 1.
  EXPECT_TRUE(wait_active(2));
  a.reset();
  EXPECT_TRUE(logs.wait_prefix("WS: client disconnected (active: 1)"));
  EXPECT_TRUE(logs.has_prefix("WS: new connection from 127.0.0.1:"));
}

TEST_F(Handshake, IdleUnauthenticatedConnectionsDoNotLockOutALegitimateClient) {
  using namespace std::chrono_literals;
  // 64 places, a quarter of them for connections without the token, time enough to present it.
  start({.handshake_timeout = patience(10s), .auth_timeout = patience(10s)});
  std::vector<std::unique_ptr<WsClient>> idle;
  // Each connect must succeed, also beyond the quarter of 64 / 4 = 16, because a newcomer
  // displaces the oldest instead of being refused. Of the 64, numbers 0 to 47 have to be closed (i
  // + 16 < 64).
  for (int i = 0; i < 64; ++i) {
    auto c = WsClient::connect(port());
    ASSERT_TRUE(c) << i << " " << c.error();
    idle.push_back(std::move(*c));
  }
  // The oldest made room for the newer ones: no more than a quarter of the places stay held.
  for (std::size_t i = 0; i + 16 < idle.size(); ++i) EXPECT_TRUE(idle[i]->closed(5s)) << i;
  EXPECT_TRUE(logs.has_prefix("WS: connection closed: oldest without a valid token"));
  // A legitimate tool is served at once, and a recent idle one may still present the token.
  WsClient::Options with_token;
  with_token.headers.push_back({"Authorization", "Bearer " + handle->token});
  auto legit = WsClient::connect(port(), with_token);
  ASSERT_TRUE(legit) << legit.error();
  EXPECT_EQ(call(**legit, "b", "get_zrgen_root", nullptr)["status"], "ok");
  EXPECT_EQ(call(*idle.back(), "a", "get_zrgen_root", nullptr)["status"], "ok");
  // Three clients re-opening connections without the token never keep the token holder out.
  for (int round = 0; round < 20; ++round) {
    // Declared inside the loop, so the three connections are dropped at the end of each round and
    // opened anew in the next. It does not matter whether they succeed, only that the holder does.
    std::vector<std::unique_ptr<WsClient>> noise;
    for (int k = 0; k < 3; ++k)
      if (auto c = WsClient::connect(port())) noise.push_back(std::move(*c));
    auto holder = WsClient::connect(port(), with_token);
    ASSERT_TRUE(holder) << round << " " << holder.error();
    EXPECT_EQ(call(**holder, "r", "get_zrgen_root", nullptr)["status"], "ok") << round;
  }
  // A zero wait asks for the present state: the client with the token has outlasted 60 attempts
  // without it.
  EXPECT_FALSE((*legit)->closed(0ms));
}

// Sockets that never send their opening request count among the connections without the token:
// 64 of them leave the token holder a place at once, not when their opening time runs out.
TEST_F(Handshake, SilentSocketsDoNotLockOutTheTokenHolder) {
  using namespace std::chrono_literals;
  start({.handshake_timeout = patience(10s)});  // 64 places; the silent sockets outlive the test
  boost::asio::io_context ioc;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> silent;
  for (int i = 0; i < 64; ++i) {
    auto s = std::make_unique<boost::asio::ip::tcp::socket>(ioc);
    s->connect({boost::asio::ip::address_v4::loopback(), port()});
    silent.push_back(std::move(s));
  }
  // 64 sockets were opened and 16 stay counted, a quarter of the places, so 48 were closed without
  // having sent a byte.
  EXPECT_TRUE(wait_active(16));
  WsClient::Options with_token;
  with_token.headers.push_back({"Authorization", "Bearer " + handle->token});
  auto holder = WsClient::connect(port(), with_token);
  ASSERT_TRUE(holder) << holder.error();
  EXPECT_EQ(call(**holder, "t", "get_zrgen_root", nullptr)["status"], "ok");
  // The oldest silent socket was closed to make room, while the newest is still open: the holder got
  // in before any opening time ran out.
  char byte;
  boost::system::error_code ec;
  // Without this the read would hang, since the socket is expected to be open with nothing to
  // read; would_block is the proof of that. The oldest one can be read in blocking mode, because
  // its connection has ended.
  silent.back()->non_blocking(true);
  silent.back()->read_some(boost::asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, boost::asio::error::would_block) << ec.message();
  silent.front()->read_some(boost::asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(logs.has_prefix("WS: connection closed: oldest without a valid token"));
}

// ---------------------------------------------------------------------------------------------
// Methods run on the method threads.

class MethodThreads : public WsServerTest {
 protected:
  static constexpr std::string_view kSlow = "check_official_inputs";
  // Replaces a real operation before the server starts. The name is removed first because a table
  // refuses a name that is already taken.
  void SetUp() override {
    operations.remove_method(kSlow);
    operations.add_method(kSlow, [this](dispatch::MethodCall&) {
      ++entered_;
      // Bounded, so that a test that stops early and never releases it does not keep the method
      // threads waiting for ever.
      release_.wait_for(patience(std::chrono::seconds(10)));
      return std::string("slow done");
    });
  }
  std::promise<void> releaser_;
  // Shared, so that one set_value wakes every waiting call. It is initialized from releaser_ and
  // must be declared after it.
  std::shared_future<void> release_ = releaser_.get_future().share();
  std::atomic<int> entered_{0};
};

TEST_F(MethodThreads, SlowMethodsDoNotBlockAnotherClientsHandshakeOrRequest) {
  using namespace std::chrono_literals;
  start();
  auto a = authed_client();
  auto b = authed_client();
  // Two slow calls: as many as the server has I/O threads.
  a->send(request("s1", std::string(kSlow), nullptr, handle->token));
  b->send(request("s2", std::string(kSlow), nullptr, handle->token));
  // The count rises before the wait begins, so 2 means that both calls are inside the method at
  // the same time.
  eventually([&] { return entered_.load() >= 2; }, 5s);
  ASSERT_EQ(entered_.load(), 2);
  // A third client completes its handshake and is answered meanwhile.
  auto c = authed_client();
  ASSERT_TRUE(c);
  auto r = call(*c, "q", "get_zrgen_root", nullptr);
  EXPECT_EQ(r["status"], "ok") << r.dump();
  // Still no answer for the first client, so the third one was served while the slow calls were
  // running, not after them.
  EXPECT_TRUE(a->quiet_for(50ms));
  releaser_.set_value();
  EXPECT_EQ(json::parse(*a->recv()), (json{{"id", "s1"}, {"status", "ok"}, {"data", "slow done"}}));
  EXPECT_EQ(json::parse(*b->recv()), (json{{"id", "s2"}, {"status", "ok"}, {"data", "slow done"}}));
}

TEST_F(MethodThreads, DeeplyNestedArgumentsAreRefusedBeforeAnyMethod) {
  start();
  auto c = authed_client();
  for (std::size_t depth : {std::size_t{100000}, std::size_t{1000000}}) {
    // Twice `depth` characters of nested arrays, so 200,000 and then 2,000,000. A parser recursing
    // without a limit could exhaust the stack and take the whole process down.
    std::string args = std::string(depth, '[') + std::string(depth, ']');
    c->send(R"({"id":"d","cmd":"save_settings_file","args":)" + args + R"(,"token":")" + handle->token + "\"}");
    auto r = json::parse(*c->recv());
    // The request did carry the id "d", but no field is used from a text that fails to parse.
    EXPECT_EQ(r["id"], "unknown");
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("Invalid request JSON: recursion limit exceeded at line 1 column "))
        << r.dump();
  }
  // The refusal costs only that message: the same connection goes on working.
  EXPECT_EQ(call(*c, "after", "get_zrgen_root", nullptr)["status"], "ok");
}

}  // namespace
}  // namespace vz::test
