#pragma once
// A running server on a free loopback port, with its log lines captured.
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/server.hpp"
#include "tests/app/ws/ws_client.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vz::test {

// Keeps a loopback port busy for as long as it lives.
class HeldPort {
 public:
  HeldPort();
  std::uint16_t port() const { return port_; }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  std::uint16_t port_ = 0;
};

// A port that was free a moment ago.
std::uint16_t free_port();

// Collects the messages logged under the two server targets.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool has(const std::string& line) const;
  bool has_prefix(const std::string& prefix) const;
  // Waits until a line with this prefix appears (at most test::patience(timeout)).
  bool wait_prefix(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

// A table holding the workspace module's operations, as the program declares them.
dispatch::Registry workspace_operations();

std::string request(const std::string& id, const std::string& cmd, const nlohmann::json& args,
                    const std::string& token);

class WsServerTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // Starts the server on a free port, with the token in dir/.zrgen/remote.
  void start(ws::ServerOptions options = {});
  void stop();
  std::uint16_t port() const { return handle->port; }
  // A client that gave the token in its handshake.
  std::unique_ptr<WsClient> authed_client();
  std::unique_ptr<WsClient> plain_client();
  // Sends a request with the valid token and returns its reply (broadcast texts are skipped).
  nlohmann::json call(WsClient& c, const std::string& id, const std::string& cmd, const nlohmann::json& args);
  // Waits until the server counts `n` open connections (at most test::patience(timeout)).
  bool wait_active(std::uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  TempDir dir;
  LogCapture logs;
  base::AppHandle app{base::AppHandle::Options{}};
  // The operations the server serves (a test adds its stand-ins here).
  dispatch::Registry operations = workspace_operations();
  std::shared_ptr<ws::WsServerHandle> handle;
};

}  // namespace vz::test
