#pragma once
// The running server's own state, shared by its listener, handshake and connections (not part of
// the module's interface): the I/O context of its two threads, the method threads, the listening
// socket and the table of connections.
#include "app/base/app_handle.hpp"
#include "app/ws/broadcast_queue.hpp"
#include "app/ws/connection_table.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include "core/util/log_targets.hpp"

namespace vz::ws {

struct WsServerHandle;

namespace detail {

inline constexpr std::string_view kServerTarget = log_target::kWsServer;
inline constexpr std::string_view kHandlerTarget = log_target::kWsHandler;
// The listener and the handshake log to the first, the connections to the second.
std::shared_ptr<spdlog::logger> server_log();
std::shared_ptr<spdlog::logger> handler_log();

struct Runtime {
  boost::asio::io_context ioc{2};
  // The methods run here; their answers go back to the connection's strand.
  std::unique_ptr<boost::asio::thread_pool> workers;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  base::AppHandle* app = nullptr;
  int listener_id = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> next_serial{1};
  ConnectionTable connections;
  std::promise<void> ended;
  std::shared_future<void> ended_future = ended.get_future().share();
};

// Ends the server without waiting: listener closed, connections aborted, queue closed.
// `unlisten`: also remove the broadcast listener (not while the application is being destroyed).
void begin_stop(const std::shared_ptr<Runtime>& rt, BroadcastQueue& queue, bool unlisten);

// Held by the broadcast listener only: when the application drops its listeners (it is being
// destroyed), the server stops instead of serving a dead application.
struct StopWithApplication {
  std::shared_ptr<Runtime> rt;
  std::shared_ptr<BroadcastQueue> queue;
  ~StopWithApplication() {
    if (rt && queue) begin_stop(rt, *queue, false);
  }
};

// A socket that has not sent its opening request yet. The listener queues it among the connections
// without the token as it accepts it, before its handshake has begun, so that the queue never lags
// behind the places counted; touched only on the connection's strand.
struct SilentSocket {
  boost::asio::ip::tcp::socket* socket = nullptr;  // while its opening request is read
  bool closed = false;                             // closed to make room, maybe before the read began
};

// Queues `silent` under `serial`: making room closes it on `strand`.
template <class Strand>
void queue_silent(Runtime& rt, std::uint64_t serial, const std::shared_ptr<SilentSocket>& silent, Strand strand) {
  rt.connections.add_silent(serial, silent, [strand](const std::shared_ptr<void>& p) {
    boost::asio::post(strand, [s = std::static_pointer_cast<SilentSocket>(p)] {
      s->closed = true;
      boost::system::error_code ignored;
      if (s->socket) s->socket->close(ignored);
    });
  });
}

// One accepted socket, from its opening request to its end: the request is read and checked (origin,
// host, token), the WebSocket handshake answered, then the connection runs. The place it holds in
// `active_connections` is given back on every road out.
boost::asio::awaitable<void> accept_connection(boost::asio::ip::tcp::socket socket, std::string peer,
                                               std::uint64_t serial, std::shared_ptr<SilentSocket> silent,
                                               std::shared_ptr<WsServerHandle> h);

}  // namespace detail
}  // namespace vz::ws
