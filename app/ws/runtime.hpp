#pragma once
// The running server's own state, shared by its listener, handshake and connections (not part of
// the module's interface): the I/O context of its two threads, the method threads, the listening
// socket and the table of connections.
#include "app/shell/app_handle.hpp"
#include "app/ws/broadcast_queue.hpp"
#include "app/ws/connection_table.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vz::ws {

struct WsServerHandle;

namespace detail {

inline constexpr std::string_view kServerTarget = "va_vodaze::ws::server";
inline constexpr std::string_view kHandlerTarget = "va_vodaze::ws::handler";
// The listener and the handshake log to the first, the connections to the second.
std::shared_ptr<spdlog::logger> server_log();
std::shared_ptr<spdlog::logger> handler_log();

struct Runtime {
  boost::asio::io_context ioc{2};
  // The methods run here; their answers go back to the connection's strand.
  std::unique_ptr<boost::asio::thread_pool> workers;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  shell::AppHandle* app = nullptr;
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

// One accepted socket, from its opening request to its end: the request is read and checked (origin,
// host, token), the WebSocket handshake answered, then the connection runs. The place it holds in
// `active_connections` is given back on every road out.
boost::asio::awaitable<void> accept_connection(boost::asio::ip::tcp::socket socket, std::string peer,
                                               std::shared_ptr<WsServerHandle> h);

}  // namespace detail
}  // namespace vz::ws
