/*
 * Runs a WebSocket connection on a thread of its own, so that a test can wait for messages with a
 * time limit. Connecting and the handshake happen on the caller's thread; then a first read is
 * started and the thread runs the event loop. From there each read starts the next, filing texts
 * and pongs into queues under a mutex and waking waiters through one condition variable. Sending
 * is handed to the loop thread, so the stream is used from one thread only, while the receiving
 * methods touch just the queues and flags.
 */
#include "tests/app/ws/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <future>

#include "tests/support/patience.hpp"

namespace vz::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsClient::Impl {
  asio::io_context ioc;
  // Built on `ioc`, so it must stay declared after it.
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> texts;
  std::deque<std::string> pongs;
  bool ended = false;
  std::optional<bool> close_answered;  // set when our close ends: whether the server answered it
  std::optional<std::uint16_t> close_code;  // the code of the server's close frame, once it came

  void read_next() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      std::lock_guard lock(m);
      if (ec) {
        // A code is kept only if a close frame ended the connection; a plain disconnect leaves it
        // empty.
        if (ec == websocket::error::closed) close_code = static_cast<std::uint16_t>(ws.reason().code);
        ended = true;
        cv.notify_all();
        return;
      }
      if (ws.got_text()) texts.push_back(beast::buffers_to_string(buffer.data()));
      // Emptied before the next read, which would otherwise append to this message. Binary
      // messages are consumed without being stored.
      buffer.consume(buffer.size());
      cv.notify_all();
      // Starting the read under the lock cannot deadlock, as asio never runs the handler inside
      // the starting call.
      read_next();
    });
  }

  // Runs `f` on the loop thread and waits for it, so `f` may refer to the caller's locals. Calling
  // it from the loop thread itself would wait for ever.
  template <class F>
  void on_loop(F f) {
    std::promise<void> done;
    asio::post(ioc, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

  // The oldest of `from` (texts or pongs), waiting at most `timeout` for one; none once the
  // connection has ended and nothing is left.
  std::optional<std::string> take(std::deque<std::string>& from, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m);
    cv.wait_for(lock, timeout, [&] { return !from.empty() || ended; });
    if (from.empty()) return std::nullopt;
    auto t = std::move(from.front());
    from.pop_front();
    return t;
  }
};

std::expected<std::unique_ptr<WsClient>, std::string> WsClient::connect(std::uint16_t port, Options options) {
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  beast::get_lowest_layer(impl->ws).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (ec) return std::unexpected("connect: " + ec.message());
  auto headers = options.headers;
  impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    // `set` replaces a field of the same name, so the last of two equal names wins.
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  beast::get_lowest_layer(impl->ws).expires_after(patience(std::chrono::seconds(5)));
  impl->ws.handshake(options.host, options.target, ec);
  if (ec) return std::unexpected("handshake: " + ec.message());
  // Otherwise the deadline for the opening would also cut off the later reads.
  beast::get_lowest_layer(impl->ws).expires_never();
  impl->ws.text(true);
  impl->ws.control_callback([p = impl.get()](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong) {
      std::lock_guard lock(p->m);
      p->pongs.emplace_back(payload.data(), payload.size());
      p->cv.notify_all();
    }
  });
  // Started before the thread, because run() returns at once when it has no work.
  impl->read_next();
  auto* raw = impl.get();
  impl->thread = std::thread([raw] { raw->ioc.run(); });
  return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Closing the socket makes the pending read fail, which leaves the loop without work and lets the
// join return. No close frame is sent.
WsClient::~WsClient() {
  asio::post(impl_->ioc, [p = impl_.get()] {
    beast::error_code ec;
    beast::get_lowest_layer(p->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(p->ws).socket().close(ec);
  });
  impl_->thread.join();
}

void WsClient::send(const std::string& text) {
  impl_->on_loop([&] {
    beast::error_code ec;
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text), ec);
  });
}

void WsClient::send_binary(const std::string& bytes) {
  impl_->on_loop([&] {
    beast::error_code ec;
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes), ec);
    // Back to text, the mode the connection was set up with.
    impl_->ws.text(true);
  });
}

void WsClient::ping(const std::string& payload) {
  impl_->on_loop([&] {
    beast::error_code ec;
    impl_->ws.ping(websocket::ping_data(payload.c_str()), ec);
  });
}

void WsClient::close() {
  asio::post(impl_->ioc, [p = impl_.get()] {
    p->ws.async_close(websocket::close_code::normal, [p](beast::error_code ec) {
      std::lock_guard lock(p->m);
      p->close_answered = !ec;  // the server's close frame came back
      p->cv.notify_all();
    });
  });
}

bool WsClient::close_answered(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->m);
  // False both when time runs out and when the close itself failed; the value is read only if it
  // was set.
  return impl_->cv.wait_for(lock, patience(timeout), [&] { return impl_->close_answered.has_value(); }) && *impl_->close_answered;
}

std::optional<std::string> WsClient::recv(std::chrono::milliseconds timeout) {
  return impl_->take(impl_->texts, patience(timeout));
}

bool WsClient::quiet_for(std::chrono::milliseconds d) {
  // A text that does arrive is taken from the queue and lost to recv. An ended connection with
  // nothing queued counts as quiet at once.
  return !impl_->take(impl_->texts, d).has_value();
}

std::optional<std::string> WsClient::pong(std::chrono::milliseconds timeout) {
  return impl_->take(impl_->pongs, patience(timeout));
}

std::optional<std::uint16_t> WsClient::close_code(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->m);
  // The code is stored before `ended` under the same lock, so waiting for the end is enough.
  impl_->cv.wait_for(lock, patience(timeout), [&] { return impl_->ended; });
  return impl_->close_code;
}

bool WsClient::closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->m);
  return impl_->cv.wait_for(lock, patience(timeout), [&] { return impl_->ended; });
}

}  // namespace vz::test
