#pragma once
// A WebSocket client for the tests: connects to the loopback server, sends text, binary and ping
// frames, and collects what the server sends on a thread of its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vz::test {

class WsClient {
 public:
  struct Options {
    std::string host = "127.0.0.1";  // the Host header
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;
  };
  static std::expected<std::unique_ptr<WsClient>, std::string> connect(std::uint16_t port, Options options);
  static std::expected<std::unique_ptr<WsClient>, std::string> connect(std::uint16_t port) {
    return connect(port, Options{});
  }
  ~WsClient();

  void send(const std::string& text);
  void send_binary(const std::string& bytes);
  void ping(const std::string& payload);
  // The next text message, or nullopt once the connection ended or after test::patience(timeout).
  std::optional<std::string> recv(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when nothing arrives during `d` (a window, not scaled: a loaded machine only makes it easier).
  bool quiet_for(std::chrono::milliseconds d);
  std::optional<std::string> pong(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Sends a close frame and waits, off the caller, for the server's.
  void close();
  // True once the server's close frame answered ours (waits up to `timeout`).
  bool close_answered(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The code of the server's close frame once it ended the connection with one; none when it ended
  // without a close frame, or after test::patience(timeout).
  std::optional<std::uint16_t> close_code(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True once the server ended the connection (waits up to test::patience(timeout)).
  bool closed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  struct Impl;

 private:
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::test
