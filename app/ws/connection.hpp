#pragma once
// One connection after its handshake (not part of the module's interface): reads requests, answers
// them, forwards broadcasts. Everything it does runs on its own strand; the methods run on the
// server's method threads and their outcomes come back to that strand.
//
//   auto conn = std::make_shared<Connection>(std::move(ws), h, serial, authenticated, accepted);
//   if (auto err = co_await conn->accept(req)) ...;   // the handshake failed: its text
//   co_await conn->run();                             // until the peer, the server or an error ends it
#include "app/base/app_handle.hpp"
#include "app/ws/broadcast_queue.hpp"
#include "app/ws/protocol.hpp"
#include "app/ws/relay.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/server.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace vz::ws::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Every connection runs on a strand of its own; its I/O objects carry that strand as executor.
using Strand = asio::any_io_executor;
using WsStream = websocket::stream<beast::tcp_stream>;
using OpeningRequest = http::request<http::empty_body>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `authenticated`: the opening request carried the token. `accepted`: when the socket was
  // accepted (the token deadline counts from then).
  Connection(WsStream ws, std::shared_ptr<WsServerHandle> h, std::uint64_t serial, bool authenticated,
             std::chrono::steady_clock::time_point accepted);

  // The server side of the opening handshake; the error text when it fails.
  asio::awaitable<std::optional<std::string>> accept(const OpeningRequest& req);

  asio::awaitable<void> run();

  // From any thread: ends the connection (server stop).
  void abort();

 private:
  struct Frame {
    bool text = false;
    std::string payload;
  };
  // The frames read ahead while a request runs, at most (and at most one message's bytes).
  static constexpr std::size_t kMaxWaitingFrames = 8;

  asio::awaitable<void> reader();
  // Only authenticated connections stay: one that has not given a valid token in time is closed, so
  // that idle or guessing peers cannot hold every place.
  void arm_auth_deadline();
  void shut();
  // The token is presented: the connection leaves the queue of those without it and receives every
  // text published from now on.
  void subscribe();
  asio::awaitable<bool> send(const std::string& text);
  asio::awaitable<bool> handle_text(const std::string& payload);
  // The method runs on a method thread; its outcome resumes this connection on its strand. The
  // connection goes on reading frames meanwhile (pings and a close are answered at once), but it
  // handles the next request, and forwards broadcasts, only after this reply: replies come in the
  // order of the requests and precede the events the method caused.
  asio::awaitable<dispatch::Outcome> route(std::string cmd, nlohmann::json args);
  // A "ui." request: published to every authenticated client, answered by one of them.
  asio::awaitable<bool> relay(WsRequest& req);
  // A client's answer to a relayed request: handed to the waiting connection; the reply to the
  // answering client.
  std::string route_ui_response(const UiResponse& r);

  WsStream ws_;
  Strand strand_;
  std::shared_ptr<WsServerHandle> h_;
  base::AppHandle& app_;
  std::uint64_t serial_;
  std::string scope_;
  asio::steady_timer wake_;
  asio::steady_timer reader_wake_;
  asio::steady_timer route_wake_;
  asio::steady_timer auth_timer_;
  std::chrono::steady_clock::time_point accepted_;
  std::minstd_rand rng_;
  bool authenticated_ = false;
  bool closing_ = false;
  std::deque<Frame> frames_;       // read, not yet handled
  std::size_t waiting_bytes_ = 0;  // their payloads' bytes
  std::unique_ptr<Subscription> sub_;
  std::shared_ptr<RelaySlot> relay_;
};

}  // namespace vz::ws::detail
