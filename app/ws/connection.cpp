// A connection's life after its handshake: the loop that takes the peer's frames and the broadcast
// texts in turn, the requests' answers, and its end.
#include "app/ws/connection.hpp"

#include "app/ws/runtime.hpp"
#include "core/json/writer.hpp"
#include "core/util/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <variant>

namespace vz::ws::detail {

using json = nlohmann::json;
using asio::awaitable;
using asio::use_awaitable;

namespace {
constexpr std::string_view kAuthFailed = "Authentication failed: invalid token";
}  // namespace

std::shared_ptr<spdlog::logger> handler_log() {
  static auto l = util::logger(kHandlerTarget);
  return l;
}

Connection::Connection(WsStream ws, std::shared_ptr<WsServerHandle> h, std::uint64_t serial, bool authenticated,
                       std::chrono::steady_clock::time_point accepted)
    : ws_(std::move(ws)),
      strand_(ws_.get_executor()),
      h_(std::move(h)),
      app_(*h_->runtime->app),
      serial_(serial),
      wake_(strand_),
      reader_wake_(strand_),
      route_wake_(strand_),
      auth_timer_(strand_),
      accepted_(accepted),
      rng_(std::random_device{}()),
      authenticated_(authenticated) {
  scope_ = "c" + vz::json::number_text(serial_) + ":";
}

awaitable<std::optional<std::string>> Connection::accept(const OpeningRequest& req) {
  if (authenticated_) subscribe();
  boost::system::error_code ec;
  co_await ws_.async_accept(req, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    sub_.reset();
    co_return ec.message();
  }
  co_return std::nullopt;
}

awaitable<void> Connection::run() {
  auto self = shared_from_this();
  ws_.text(true);
  if (!authenticated_) arm_auth_deadline();
  asio::co_spawn(strand_, reader(), asio::detached);
  for (;;) {
    if (closing_) break;
    bool have_frame = !frames_.empty();
    bool have_text = sub_ && sub_->has_next();
    if (!have_frame && !have_text) {
      boost::system::error_code ec;
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    // Both ready: pick one at random, so that neither source holds the other back.
    bool take_frame = have_frame && (!have_text || (rng_() & 1u));
    if (take_frame) {
      Frame f = std::move(frames_.front());
      frames_.pop_front();
      waiting_bytes_ -= f.payload.size();
      reader_wake_.cancel();  // room for the next frame: the reader goes on reading
      bool ok = true;
      if (f.text) ok = co_await handle_text(f.payload);
      if (!ok) break;
    } else {
      auto item = sub_->try_next();
      if (auto* t = std::get_if<SharedText>(&item)) {
        if (!co_await send(**t)) break;
      } else if (auto* lag = std::get_if<Subscription::Lagged>(&item)) {
        handler_log()->warn("WS: broadcast lagged by {} messages", lag->lost);
      } else if (std::holds_alternative<Subscription::Closed>(item)) {
        break;
      }
    }
  }
  shut();
  sub_.reset();
  h_->runtime->connections.remove(serial_);
  auto left = --h_->active_connections;
  handler_log()->info("WS: client disconnected (active: {})", left);
}

void Connection::abort() {
  asio::post(strand_, [self = shared_from_this()] {
    self->closing_ = true;
    self->shut();
  });
}

awaitable<void> Connection::reader() {
  auto self = shared_from_this();
  for (;;) {
    // A few frames wait while a request runs; past them the reader waits for room (a peer that
    // sends faster than it is answered is read no faster).
    while (!closing_ && (frames_.size() >= kMaxWaitingFrames || waiting_bytes_ >= h_->options.max_message_bytes)) {
      boost::system::error_code ec2;
      reader_wake_.expires_at(asio::steady_timer::time_point::max());
      co_await reader_wake_.async_wait(asio::redirect_error(use_awaitable, ec2));
    }
    if (closing_) co_return;
    // The stream answers pings and a close while it reads, a request running or not.
    beast::flat_buffer buf;
    boost::system::error_code ec;
    co_await ws_.async_read(buf, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      // A close frame, the end of the stream or a read error ends the connection now, even while
      // a request runs (its reply has no one to go to).
      if (ec != websocket::error::closed && ec != asio::error::eof && ec != http::error::end_of_stream &&
          ec != asio::error::operation_aborted && !closing_)
        handler_log()->warn("WS: connection error: {}", ec.message());
      shut();
      co_return;
    }
    Frame f{ws_.got_text(), beast::buffers_to_string(buf.data())};
    waiting_bytes_ += f.payload.size();
    frames_.push_back(std::move(f));
    wake_.cancel();
  }
}

void Connection::shut() {
  closing_ = true;
  auth_timer_.cancel();
  boost::system::error_code ec;
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws_).socket().close(ec);
  wake_.cancel();
  reader_wake_.cancel();
  route_wake_.cancel();
  if (relay_) relay_->cancel();
}

void Connection::subscribe() {
  authenticated_ = true;
  auth_timer_.cancel();
  h_->runtime->connections.stop_waiting(serial_);
  std::weak_ptr<Connection> weak = weak_from_this();
  Strand strand = strand_;
  sub_ = h_->broadcast_tx->subscribe([weak, strand] {
    asio::post(strand, [weak] {
      if (auto c = weak.lock()) c->wake_.cancel();
    });
  });
}

awaitable<bool> Connection::send(const std::string& text) {
  boost::system::error_code ec;
  co_await ws_.async_write(asio::buffer(text), asio::redirect_error(use_awaitable, ec));
  co_return !ec;
}

awaitable<bool> Connection::handle_text(const std::string& payload) {
  auto in = read_incoming(payload);
  if (auto* answer = std::get_if<UiResponse>(&in)) {
    if (!authenticated_) {
      if (!answer->token || !token_matches(*answer->token, h_->token))
        co_return co_await send(error_reply(answer->id, kAuthFailed));
      subscribe();
    }
    co_return co_await send(route_ui_response(*answer));
  }
  if (auto* fault = std::get_if<std::string>(&in))
    co_return co_await send(error_reply("unknown", "Invalid request JSON: " + *fault));
  auto& req = std::get<WsRequest>(in);
  if (!token_matches(req.token, h_->token)) co_return co_await send(error_reply(req.id, kAuthFailed));
  if (!authenticated_) subscribe();
  if (req.cmd.size() >= 3 && req.cmd.compare(0, 3, "ui.") == 0) co_return co_await relay(req);
  dispatch::Outcome outcome = co_await route(std::move(req.cmd), std::move(req.args));
  if (outcome) co_return co_await send(ok_reply(req.id, *outcome));
  co_return co_await send(error_reply(req.id, outcome.error()));
}

awaitable<dispatch::Outcome> Connection::route(std::string cmd, json args) {
  // The outcome comes back on this strand; a connection that ends meanwhile stops waiting for it
  // (the method runs to its end, its answer has no one to go to).
  auto outcome = std::make_shared<std::optional<dispatch::Outcome>>();
  std::weak_ptr<Connection> weak = weak_from_this();
  dispatch::Done done = [weak, outcome, strand = strand_](dispatch::Outcome o) mutable {
    asio::post(strand, [weak, outcome, o = std::move(o)]() mutable {
      *outcome = std::move(o);
      if (auto c = weak.lock()) c->route_wake_.cancel();
    });
  };
  asio::post(*h_->runtime->workers, [table = h_->options.operations, app = &app_, cmd = std::move(cmd),
                                     args = std::move(args), done = std::move(done)]() mutable {
    dispatch::route_command(*table, std::move(cmd), std::move(args), *app, std::move(done));
  });
  while (!*outcome && !closing_) {
    boost::system::error_code ec;
    route_wake_.expires_at(asio::steady_timer::time_point::max());
    co_await route_wake_.async_wait(asio::redirect_error(use_awaitable, ec));
  }
  if (!*outcome) co_return std::unexpected(std::string("connection closed"));
  co_return std::move(**outcome);
}

}  // namespace vz::ws::detail
