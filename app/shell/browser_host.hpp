#pragma once
// The browser host: the embedded front end and the bridge on 127.0.0.1 (HTTP and a
// WebSocket at /bridge), for machines without a display and for the browser tests.
// Every request must carry the secret of the printed address (query `s`) or the cookie the
// first such request sets, and a loopback Host naming our port; the WebSocket also refuses a
// foreign Origin. Connections are capped, idle ones closed, and accept errors (out of descriptors)
// answered with a short pause instead of a busy loop.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace vz::base {
class AppHandle;
}

namespace vz::shell {

class Bridge;

struct BrowserHostOptions {
  std::uint16_t port = 0;  // 0: a random free port
  std::string secret;      // empty: a random one
  // Open connections (HTTP and bridge sockets). At the limit a new connection takes the place of
  // the HTTP connection idle the longest; when none is idle it is closed at once.
  std::size_t max_connections = 64;
  // An HTTP connection that does not deliver a whole request in this time is closed.
  std::chrono::milliseconds idle_timeout{10000};
  // Messages waiting for a bridge socket: above `pause_reading_bytes` the page's next message is
  // not read until they drain; a page that lets more than `max_queued_bytes` wait is disconnected.
  std::size_t pause_reading_bytes = std::size_t{8} << 20;
  std::size_t max_queued_bytes = std::size_t{64} << 20;
  // Requests of a bridge socket read and not yet answered: at this number the page's next message is
  // not read until one is answered, so a page that sends thousands of requests at once is slowed
  // down instead of having their answers pile up past `max_queued_bytes`.
  std::size_t max_requests_in_flight = 64;
};

class BrowserHost {
 public:
  BrowserHost(base::AppHandle& app, Bridge& bridge, BrowserHostOptions options = {});
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // Binds and listens; errors are English diagnostics.
  std::expected<void, std::string> start();
  std::uint16_t port() const;
  const std::string& secret() const;
  // http://127.0.0.1:<port>/?s=<secret>
  std::string url() const;

  // Serves on the calling thread until stop(); `on_ready` runs first, inside the loop.
  void run(std::function<void()> on_ready = {});
  // Safe from any thread (and from a signal-free context only).
  void stop();
  // Sends one message text to every open bridge socket. Safe from any thread.
  void broadcast(std::string text);

  // The listening socket's descriptor (closed before a restart).
  int native_handle() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vz::shell
