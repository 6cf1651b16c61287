// Server start: token file, ports, status commands, handshake checks, connection accounting.
#include "app/dispatch/registry.hpp"
#include "tests/app/ws/fixture.hpp"

#include <re2/re2.h>
#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <future>

void vz_register_ws(vz::dispatch::Registry&);

namespace vz::test {
namespace {

using nlohmann::json;

// Runs one front-end command of this module and returns its answer.
dispatch::Answer run_command(shell::AppHandle& app, const std::string& name) {
  static dispatch::Registry registry = [] {
    dispatch::Registry r;
    vz_register_ws(r);
    return r;
  }();
  std::promise<dispatch::Answer> answer;
  dispatch::Call call{name, {}, [&](dispatch::Answer a) { answer.set_value(std::move(a)); }};
  EXPECT_TRUE(dispatch::invoke_handler(std::move(call), app, registry));
  return answer.get_future().get();
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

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
  write_file(file, std::string(100, 'x'));  // a longer file from an earlier run
  ::chmod(file.c_str(), 0644);
  start();
  auto text = read_file(file);
  EXPECT_TRUE(RE2::FullMatch(text, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")) << text;
  EXPECT_EQ(text, handle->token);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  auto answer = run_command(app, "ws_get_token");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, json(text));
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "auth-token") << "stray file left";

  // A second start writes a new token over the first.
  auto second = ws::start_ws_server(app, {.ports = {free_port()}, .working_folder = dir.path()});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE((*second)->token, text);
  EXPECT_EQ(read_file(file), (*second)->token);
  ws::stop_ws_server(**second);
}

TEST_F(ServerStart, TakenPortFallsBackToTheNextOne) {
  HeldPort taken;
  auto next = free_port();
  start({.ports = {taken.port(), next}});
  EXPECT_EQ(port(), next);
  auto taken_addr = "127.0.0.1:" + std::to_string(taken.port());
  EXPECT_TRUE(logs.has_prefix("WS: failed to bind " + taken_addr + ": "));
  EXPECT_TRUE(logs.has("WS: bound to 127.0.0.1:" + std::to_string(next)));
  EXPECT_TRUE(logs.has("WS: server started on port " + std::to_string(next)));
  auto status = run_command(app, "ws_get_status");
  ASSERT_TRUE(status.ok);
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
  EXPECT_EQ(read_file(dir / ".zrgen/remote/auth-token").size(), 36u);
}

TEST_F(ServerStart, UncreatableTokenFolderFailsBeforeBinding) {
  write_file(dir / "plain-file", "x");
  auto p = free_port();
  auto r = ws::start_ws_server(app, {.ports = {p}, .working_folder = dir / "plain-file"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Failed to create token directory: ")) << r.error();
  EXPECT_FALSE(logs.has_prefix("WS: bound to"));
}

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
  EXPECT_FALSE(WsClient::connect(port()).has_value());
  EXPECT_TRUE(logs.has_prefix("WS: connection limit reached"));
  a.reset();
  EXPECT_TRUE(wait_active(1));
  EXPECT_TRUE(WsClient::connect(port()).has_value());
}

TEST_F(Handshake, DisconnectIsLoggedWithTheRemainingCount) {
  start();
  auto a = plain_client();
  auto b = plain_client();
  EXPECT_TRUE(wait_active(2));
  a.reset();
  EXPECT_TRUE(logs.wait_prefix("WS: client disconnected (active: 1)"));
  EXPECT_TRUE(logs.has_prefix("WS: new connection from 127.0.0.1:"));
}

}  // namespace
}  // namespace vz::test
