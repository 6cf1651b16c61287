// The listener: binds the first free port, writes the token, runs the server's thread and its accept
// loop (which makes room for newcomers), and stops it all.
#include "app/ws/server.hpp"

#include "app/ws/connection.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/runtime.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/util/heap.hpp"
#include "core/util/log.hpp"
#include "core/util/uuid.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <pthread.h>

#include <thread>

namespace vz::ws {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using asio::awaitable;
using asio::use_awaitable;

namespace detail {

std::shared_ptr<spdlog::logger> server_log() {
  static auto l = util::logger(kServerTarget);
  return l;
}

}  // namespace detail

namespace {

using detail::server_log;

std::string endpoint_text(const tcp::endpoint& e) {
  return e.address().to_string() + ":" + vz::json::number_text(e.port());
}

awaitable<void> accept_loop(std::shared_ptr<WsServerHandle> h) {
  auto& rt = *h->runtime;
  for (;;) {
    boost::system::error_code ec;
    auto strand = asio::make_strand(rt.ioc);
    tcp::socket socket = co_await rt.acceptor->async_accept(strand, asio::redirect_error(use_awaitable, ec));
    if (rt.stopping) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      server_log()->error("WS: accept error: {}", ec.message());
      // Out of descriptors and the like: give the system a moment instead of spinning.
      asio::steady_timer pause(rt.ioc, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    boost::system::error_code pec;
    // Replies over a few kilobytes go out in several writes: without this the kernel holds the last
    // one until the client's delayed acknowledgement (about 40 ms).
    socket.set_option(tcp::no_delay(true), pec);
    auto remote = socket.remote_endpoint(pec);
    std::string peer = pec ? std::string("unknown") : endpoint_text(remote);
    // Connections without the token make room for the newcomer when they hold their share of the places, or
    // when every place is held.
    const bool full = h->active_connections.load() >= h->options.max_connections;
    if (auto close_oldest = rt.connections.make_room(full, h->options.max_connections)) {
      server_log()->warn("WS: connection closed: oldest without a valid token, room made for {}", peer);
      close_oldest();
    } else if (full) {
      server_log()->warn("WS: connection limit reached, refusing {}", peer);
      socket.close(pec);
      continue;
    }
    server_log()->info("WS: new connection from {}", peer);
    ++h->active_connections;
    const auto serial = rt.next_serial++;
    auto silent = std::make_shared<detail::SilentSocket>();
    detail::queue_silent(rt, serial, silent, strand);
    asio::co_spawn(strand, detail::accept_connection(std::move(socket), std::move(peer), serial, std::move(silent), h),
                   asio::detached);
  }
}

void run_ws_thread(std::shared_ptr<WsServerHandle> h) {
  auto rt = h->runtime;
  asio::co_spawn(rt->ioc, accept_loop(h), asio::detached);
  std::thread second([rt] {
    pthread_setname_np(pthread_self(), "ws-worker");
    rt->ioc.run();
  });
  rt->ioc.run();
  second.join();
  // Methods still running finish; connections they resume then see their closed sockets and end.
  rt->workers->join();
  rt->ioc.restart();
  rt->ioc.poll();
  h.reset();
  rt->ended.set_value();
}

}  // namespace

WsStatus ws_status(const WsServerHandle& h) { return WsStatus{true, h.port, h.active_connections.load()}; }

nlohmann::ordered_json to_json(const WsStatus& s) {
  return vz::json::write_fields(s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, enabled, port, active_connections); });
}

std::expected<std::shared_ptr<WsServerHandle>, std::string> start_ws_server(base::AppHandle& app,
                                                                            ServerOptions options) {
  // The replies' buffers are reused from one reply to the next, not given back to the system each time.
  util::keep_freed_memory_for_reuse();
  if (!options.operations) options.operations = &dispatch::global_registry();
  std::string token = util::uuid_v4();
  if (auto w = write_token_file(token, options.working_folder); !w) return std::unexpected(w.error());

  auto queue = BroadcastQueue::create(options.queue_capacity);
  auto rt = std::make_shared<detail::Runtime>();
  rt->app = &app;
  rt->workers = std::make_unique<asio::thread_pool>(options.method_threads ? options.method_threads : 1);

  std::uint16_t bound = 0;
  for (auto port : options.ports) {
    std::string address = "127.0.0.1:" + vz::json::number_text(port);
    tcp::acceptor acceptor(rt->ioc);
    boost::system::error_code ec;
    tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      server_log()->warn("WS: failed to bind {}: {}", address, ec.message());
      continue;
    }
    acceptor.non_blocking(true, ec);
    if (ec) return std::unexpected("Failed to set non-blocking: " + ec.message());
    server_log()->info("WS: bound to {}", address);
    bound = port;
    rt->acceptor.emplace(std::move(acceptor));
    break;
  }
  if (!rt->acceptor) return std::unexpected(std::string("Failed to bind WebSocket server on any candidate port"));

  auto h = std::make_shared<WsServerHandle>();
  h->token = std::move(token);
  h->broadcast_tx = queue;
  h->port = bound;
  h->options = std::move(options);
  h->runtime = rt;

  try {
    std::thread t([h] {
      pthread_setname_np(pthread_self(), "ws-server");
      run_ws_thread(h);
    });
    t.detach();
  } catch (const std::system_error& e) {
    return std::unexpected("Failed to spawn WS server thread: " + std::string(e.what()));
  }

  auto guard = std::make_shared<detail::StopWithApplication>(rt, queue);
  rt->listener_id =
      app.listen(std::string(dispatch::kBroadcastEvent), [queue, guard](const std::string&, const json& payload) {
        queue->publish(payload.dump(-1, ' ', false, json::error_handler_t::replace));
      });
  server_log()->info("WS: server started on port {}", bound);
  return h;
}

namespace detail {
void begin_stop(const std::shared_ptr<Runtime>& rt, BroadcastQueue& queue, bool unlisten) {
  if (rt->stopping.exchange(true)) return;
  if (unlisten) rt->app->unlisten(rt->listener_id);
  asio::post(rt->ioc, [rt] {
    boost::system::error_code ec;
    if (rt->acceptor) rt->acceptor->close(ec);
  });
  for (auto& c : rt->connections.running()) c->abort();
  queue.close();
}
}  // namespace detail

void stop_ws_server(WsServerHandle& h) {
  auto rt = h.runtime;
  if (!rt) return;
  detail::begin_stop(rt, *h.broadcast_tx, true);
  rt->ended_future.wait();
}

}  // namespace vz::ws
