/*
 * Serves JSON requests and broadcast texts over WebSocket on a loopback port, to clients that
 * present a token written to a file at start. start_ws_server() binds a port and sets two threads
 * to run one io_context; accept_loop() gives each connection a strand, accept_connection() checks
 * its opening request, and Connection::run() then takes turns between incoming frames and queued
 * broadcasts. Commands run on a separate thread pool and resume the connection's strand, while
 * "ui." commands are published and wait in a RelaySlot for another client's answer. begin_stop()
 * starts the shutdown; stop_ws_server() also waits for it to finish.
 */
#include "app/ws/server.hpp"

#include "app/ws/events.hpp"
#include "app/ws/protocol.hpp"
#include "app/ws/router.hpp"
#include "core/util/log.hpp"
#include "core/util/uuid.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>
#include <map>
#include <random>
#include <thread>

namespace vz::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using asio::awaitable;
using asio::use_awaitable;
// Every connection runs on a strand of its own; its I/O objects carry that strand as executor.
using Strand = asio::any_io_executor;

namespace {

constexpr std::string_view kServerTarget = "va_vodaze::ws::server";
constexpr std::string_view kHandlerTarget = "va_vodaze::ws::handler";
constexpr std::string_view kAuthFailed = "Authentication failed: invalid token";

std::shared_ptr<spdlog::logger> server_log() {
  static auto l = util::logger(kServerTarget);
  return l;
}
std::shared_ptr<spdlog::logger> handler_log() {
  static auto l = util::logger(kHandlerTarget);
  return l;
}

// The largest 64-bit value, 18446744073709551615, has 20 digits, so 24 bytes are enough and
// to_chars cannot run out of room.
std::string decimal(std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

std::string endpoint_text(const tcp::endpoint& e) {
  return e.address().to_string() + ":" + decimal(e.port());
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Relay slots: one waiting relayed request, answered from another connection's thread.

struct RelayAnswer {
  // Meaningful only when `error` is empty; an answer that reports an error carries a null value
  // here.
  json data;
  std::optional<std::string> error;
};

class RelaySlot {
 public:
  // A slot leaves Waiting once and never returns to it; the three other states are final.
  enum class State { Waiting, Answered, Cancelled, TimedOut };
  explicit RelaySlot(Strand ex) : timer(ex) {}

  // From any thread: the first of answer / cancel / time-out wins.
  bool deliver(RelayAnswer a) { return settle(State::Answered, std::move(a)); }
  bool cancel() { return settle(State::Cancelled, {}); }
  bool time_out() { return settle(State::TimedOut, {}); }
  State state() {
    std::lock_guard lock(m);
    return st;
  }
  // Moves the answer out, so it can be taken once, and only after state() has returned Answered.
  RelayAnswer take_answer() {
    std::lock_guard lock(m);
    return std::move(answer);
  }

  asio::steady_timer timer;  // used on the waiting connection's strand only

 private:
  // Changes the state under the mutex, so of several racing callers exactly one gets true; the
  // others leave state and answer untouched.
  bool settle(State s, RelayAnswer a) {
    {
      std::lock_guard lock(m);
      if (st != State::Waiting) return false;
      st = s;
      answer = std::move(a);
    }
    // Wake the waiter on its own strand.
    asio::post(timer.get_executor(), [this, keep = self.lock()] {
      if (keep) timer.cancel();
    });
    return true;
  }

 public:
  // Set by the creator right after construction. It is weak because a shared pointer to itself
  // would keep the slot alive for good.
  std::weak_ptr<RelaySlot> self;

 private:
  std::mutex m;
  State st = State::Waiting;
  RelayAnswer answer;
};

namespace detail {

class Connection;

// State shared by the handle, the server threads and the broadcast listener. It refers to
// connections weakly: a connection lives through its own coroutines, and an entry here never
// prolongs its life.
struct Runtime {
  asio::io_context ioc{2};
  // The methods run here; their answers go back to the connection's strand.
  std::unique_ptr<asio::thread_pool> workers;
  // Empty until a candidate port has been bound and is listening.
  std::optional<tcp::acceptor> acceptor;
  shell::AppHandle* app = nullptr;
  int listener_id = 0;
  std::atomic<bool> stopping{false};
  // Serials only grow, so in a map ordered by serial the first entry is the oldest connection.
  std::atomic<std::uint64_t> next_serial{1};
  std::mutex conns_mutex;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> conns;
  // Connections past their handshake that have not presented the token yet, oldest first (under
  // conns_mutex): a newcomer takes the place of the oldest when they hold a quarter of the places,
  // or every place, so that idle or re-opening peers never lock the token holder out.
  std::map<std::uint64_t, std::weak_ptr<Connection>> pending;
  std::promise<void> ended;
  // Must stay declared after `ended`, from which it is initialised. Being shared, it lets several
  // callers wait for the same end.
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
  // Also runs after an ordinary stop has removed the listener; begin_stop() then finds `stopping`
  // already set and returns at once.
  ~StopWithApplication() {
    if (rt && queue) begin_stop(rt, *queue, false);
  }
};

// ------------------------------------------------------------------------------------------------
// One connection after its handshake: reads requests, answers them, forwards broadcasts.

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(websocket::stream<beast::tcp_stream> ws, std::shared_ptr<WsServerHandle> h, std::uint64_t serial,
             bool authenticated, std::chrono::steady_clock::time_point accepted)
      : ws_(std::move(ws)),
        strand_(ws_.get_executor()),
        h_(std::move(h)),
        app_(*h_->runtime->app),
        serial_(serial),
        wake_(strand_),
        reader_wake_(strand_),
        auth_timer_(strand_),
        accepted_(accepted),
        rng_(std::random_device{}()),
        authenticated_(authenticated) {
    // Prefix for relayed request ids: serial 7 gives "c7:", so this client's request "a1" is
    // published as "c7:a1".
    scope_ = "c" + decimal(serial_) + ":";
  }

  // The server side of the opening handshake; the error text when it fails.
  awaitable<std::optional<std::string>> accept(const http::request<http::empty_body>& req) {
    // Subscribing before the handshake reply goes out lets texts published in between wait in the
    // queue instead of being missed. It cannot be done in the constructor, since subscribe() needs
    // weak_from_this().
    if (authenticated_) subscribe();
    boost::system::error_code ec;
    co_await ws_.async_accept(req, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      sub_.reset();
      co_return ec.message();
    }
    co_return std::nullopt;
  }

  // The connection's main loop, run on its strand. It is the only path that writes messages, and
  // it handles one item to its end before taking another. Its exit gives back the connection's
  // place in the count, so it must be entered once per counted connection.
  awaitable<void> run() {
    auto self = shared_from_this();
    ws_.text(true);
    if (!authenticated_) arm_auth_deadline();
    asio::co_spawn(strand_, reader(), asio::detached);
    for (;;) {
      if (closing_) break;
      bool have_frame = frame_.has_value();
      bool have_text = sub_ && sub_->has_next();
      if (!have_frame && !have_text) {
        boost::system::error_code ec;
        // The timer serves as a wake-up signal: it never expires, and cancel() completes the wait
        // with an error that is ignored on purpose. No wake-up is lost, because the checks above
        // and the start of the wait run on the strand without a suspension between them; the loop
        // then checks everything afresh.
        wake_.expires_at(asio::steady_timer::time_point::max());
        co_await wake_.async_wait(asio::redirect_error(use_awaitable, ec));
        continue;
      }
      // Both ready: pick one at random, so that neither source holds the other back.
      bool take_frame = have_frame && (!have_text || (rng_() & 1u));
      if (take_frame) {
        Frame f = std::move(*frame_);
        // Emptying the slot does not yet release the reader: it sleeps on reader_wake_ until the
        // cancel below, after the frame has been handled.
        frame_.reset();
        if (f.ec) {
          // Ordinary endings, such as a closing handshake, an end of stream or our own shutdown,
          // are not worth a warning; other errors are logged. Either way the loop ends.
          if (f.ec != websocket::error::closed && f.ec != asio::error::eof && f.ec != http::error::end_of_stream &&
              f.ec != asio::error::operation_aborted && !closing_)
            handler_log()->warn("WS: connection error: {}", f.ec.message());
          break;
        }
        bool ok = true;
        // Binary frames are read and dropped without a reply; `ok` stays true, so the connection
        // goes on.
        if (f.text) ok = co_await handle_text(f.payload);
        if (!ok) break;
        reader_wake_.cancel();  // the reader may take the next frame now
      } else {
        auto item = sub_->try_next();
        if (auto* t = std::get_if<SharedText>(&item)) {
          if (!co_await send(**t)) break;
        } else if (auto* lag = std::get_if<Subscription::Lagged>(&item)) {
          // A client that reads too slowly loses texts but stays connected; the next pass
          // continues with what the queue still holds.
          handler_log()->warn("WS: broadcast lagged by {} messages", lag->lost);
        } else if (std::holds_alternative<Subscription::Closed>(item)) {
          break;
        }
      }
    }
    // Closing the socket and cancelling the timers also ends reader(), which holds its own
    // reference to this object and would otherwise keep it alive.
    shut();
    sub_.reset();
    {
      std::lock_guard lock(h_->runtime->conns_mutex);
      h_->runtime->conns.erase(serial_);
      h_->runtime->pending.erase(serial_);
    }
    auto left = --h_->active_connections;
    handler_log()->info("WS: client disconnected (active: {})", left);
  }

  // From any thread: ends the connection (server stop).
  void abort() {
    // Stop and eviction call from other strands or threads, while closing_ and the socket belong
    // to this strand; hence the post. The captured shared pointer keeps the connection alive until
    // the handler has run.
    asio::post(strand_, [self = shared_from_this()] {
      self->closing_ = true;
      self->shut();
    });
  }

 private:
  struct Frame {
    boost::system::error_code ec;
    bool text = false;
    std::string payload;
  };

  // Reads one frame at a time into frame_ and wakes run(). A read error is handed over as a frame
  // too, so run() learns of a lost peer in the same way as of a message.
  awaitable<void> reader() {
    auto self = shared_from_this();
    for (;;) {
      beast::flat_buffer buf;
      boost::system::error_code ec;
      co_await ws_.async_read(buf, asio::redirect_error(use_awaitable, ec));
      frame_ = Frame{ec, ws_.got_text(), ec ? std::string() : beast::buffers_to_string(buf.data())};
      // run() cannot resume before this coroutine suspends, since both share the strand; the
      // reader is therefore already asleep below, or finished, when the frame is taken.
      wake_.cancel();
      if (ec) co_return;
      // Read nothing more until this frame has been handled to its end (the loop wakes us then).
      while (frame_ && !closing_) {
        boost::system::error_code ec2;
        reader_wake_.expires_at(asio::steady_timer::time_point::max());
        co_await reader_wake_.async_wait(asio::redirect_error(use_awaitable, ec2));
      }
      if (closing_) co_return;
    }
  }

  // Only authenticated connections stay: one that has not given a valid token in time is closed, so
  // that idle or guessing peers cannot hold every place.
  void arm_auth_deadline() {
    // Counted from the moment the socket was accepted, so time spent on the handshake is included:
    // with a limit of 10 s and a handshake of 3 s, 7 s remain.
    auth_timer_.expires_at(accepted_ + h_->options.auth_timeout);
    auth_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      auto self = weak.lock();
      // The flags are checked again because cancel() cannot recall a handler that was already
      // queued when the token arrived.
      if (ec || !self || self->authenticated_ || self->closing_) return;
      handler_log()->warn("WS: connection closed: no valid token within {} ms",
                          static_cast<long long>(self->h_->options.auth_timeout.count()));
      self->shut();
    });
  }

  // Drops the TCP connection without a WebSocket closing handshake; pending reads and writes then
  // fail, which lets their coroutines finish. It may run more than once: errors from an already
  // closed socket go into `ec` and are ignored. Call it on the strand only.
  void shut() {
    closing_ = true;
    auth_timer_.cancel();
    boost::system::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
    wake_.cancel();
    reader_wake_.cancel();
    // A relay() waiting for another client's answer would otherwise hold run() until its deadline.
    if (relay_) relay_->cancel();
  }

  // Marks the connection as authenticated and starts its broadcasts. Leaving `pending` here is
  // what protects it from being evicted in favour of a newcomer.
  void subscribe() {
    authenticated_ = true;
    auth_timer_.cancel();
    {
      std::lock_guard lock(h_->runtime->conns_mutex);
      h_->runtime->pending.erase(serial_);
    }
    // The connection owns the subscription, and the subscription's callback refers back to the
    // connection; a shared pointer here would form a cycle. The callback only posts, because wake_
    // may be touched on the strand alone.
    std::weak_ptr<Connection> weak = weak_from_this();
    Strand strand = strand_;
    sub_ = h_->broadcast_tx->subscribe([weak, strand] {
      asio::post(strand, [weak] {
        if (auto c = weak.lock()) c->wake_.cancel();
      });
    });
  }

  // Returns false when the write fails, which ends run(). The text is not copied: a temporary
  // passed in lives until the caller's co_await completes. Calls must not overlap, as the stream
  // allows one message write at a time; they all come from run(), one after another.
  awaitable<bool> send(const std::string& text) {
    boost::system::error_code ec;
    co_await ws_.async_write(asio::buffer(text), asio::redirect_error(use_awaitable, ec));
    co_return !ec;
  }

  // Returns false only when a reply could not be sent; a wrong token or malformed JSON gets an
  // error reply and the connection stays open.
  awaitable<bool> handle_text(const std::string& payload) {
    auto in = read_incoming(payload);
    if (auto* answer = std::get_if<UiResponse>(&in)) {
      // A UI answer needs the token only while the connection is unauthenticated, whereas a
      // request is checked for it each time. Either kind can authenticate the connection.
      if (!authenticated_) {
        if (!answer->token || !token_matches(*answer->token, h_->token))
          co_return co_await send(error_reply(answer->id, kAuthFailed));
        subscribe();
      }
      co_return co_await send(route_ui_response(*answer));
    }
    // The request's id could not be read, so the reply carries "unknown" in its place.
    if (auto* fault = std::get_if<std::string>(&in))
      co_return co_await send(error_reply("unknown", "Invalid request JSON: " + *fault));
    auto& req = std::get<WsRequest>(in);
    if (!token_matches(req.token, h_->token)) co_return co_await send(error_reply(req.id, kAuthFailed));
    if (!authenticated_) subscribe();
    // The length test admits "ui." itself, which is relayed with an empty name.
    if (req.cmd.size() >= 3 && req.cmd.compare(0, 3, "ui.") == 0) co_return co_await relay(req);
    Outcome outcome = co_await route(std::move(req.cmd), std::move(req.args));
    if (outcome) co_return co_await send(ok_reply(req.id, *outcome));
    co_return co_await send(error_reply(req.id, outcome.error()));
  }

  // The method runs on a method thread; its outcome resumes this connection on its strand. The
  // connection reads nothing meanwhile, so its reply still precedes the events the method caused.
  awaitable<Outcome> route(std::string cmd, json args) {
    co_return co_await asio::async_initiate<decltype(use_awaitable), void(Outcome)>(
        [this](auto handler, std::string cmd, json args) {
          auto ex = asio::get_associated_executor(handler, strand_);
          // The coroutine's handler can only be moved, while the callback must be copyable; the
          // shared pointer bridges the two. The handler is good for one call, and the coroutine
          // stays suspended until `done` is called.
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          Done done = [h, ex](Outcome o) {
            asio::post(ex, [h, o = std::move(o)]() mutable { (*h)(std::move(o)); });
          };
          // Arguments are moved into the task, so the method thread shares none of the coroutine's
          // data. Only the application is passed by address, and it must outlive the running
          // methods.
          asio::post(*h_->runtime->workers,
                     [app = &app_, cmd = std::move(cmd), args = std::move(args), done = std::move(done)]() mutable {
                       route_command(std::move(cmd), std::move(args), *app, std::move(done));
                     });
        },
        use_awaitable, std::move(cmd), std::move(args));
  }

  // A "ui." request: published to every authenticated client, answered by one of them.
  awaitable<bool> relay(WsRequest& req) {
    // The published identifier is scoped to this connection: another client's request with the
    // same id is a different request, and cannot replace or receive this one's answer.
    std::string relay_id = scope_ + req.id;
    auto slot = std::make_shared<RelaySlot>(strand_);
    slot->self = slot;
    {
      // Answers arrive on other connections' strands, possibly on the other thread, so the map is
      // shared by all of them under this mutex.
      std::lock_guard lock(h_->pending_mutex);
      // The lookup creates an empty entry for a new id. A slot already stored under the same id is
      // cancelled before it is replaced, so that its waiter wakes.
      auto& entry = h_->pending_ui_requests[relay_id];
      if (entry) entry->cancel();
      entry = slot;
    }
    relay_ = slot;
    // Publishing comes after the slot is registered, since a fast client could answer before the
    // next line runs and its answer would find no entry. This connection forwards and reads
    // nothing while it waits here, so the answer has to come from another one.
    h_->broadcast_tx->publish(ui_request_text(relay_id, std::string_view(req.cmd).substr(3), req.args));
    auto deadline = std::chrono::steady_clock::now() + h_->options.relay_timeout;
    slot->timer.expires_at(deadline);
    for (;;) {
      // Covers an answer that arrived before the wait began. One that arrives after this check
      // posts its cancel to this strand, where it runs once the wait has started.
      if (slot->state() != RelaySlot::State::Waiting) break;
      boost::system::error_code ec;
      co_await slot->timer.async_wait(asio::redirect_error(use_awaitable, ec));
      // The state comes before the clock: an answer that arrived just before the deadline still
      // counts.
      if (slot->state() != RelaySlot::State::Waiting) break;
      if (closing_) {
        slot->cancel();
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        // The result can be ignored: if an answer slipped in since the check above, the slot stays
        // Answered and the state read below shows it.
        slot->time_out();
        break;
      }
      slot->timer.expires_at(deadline);
    }
    relay_.reset();
    auto state = slot->state();
    // For an answered slot, route_ui_response() has already removed the entry. Otherwise it is
    // removed here, but only if it is still ours, so that a replacement under the same id is left
    // alone.
    if (state != RelaySlot::State::Answered) {
      std::lock_guard lock(h_->pending_mutex);
      auto it = h_->pending_ui_requests.find(relay_id);
      if (it != h_->pending_ui_requests.end() && it->second == slot) h_->pending_ui_requests.erase(it);
    }
    switch (state) {
      case RelaySlot::State::Answered: {
        // The replies carry the client's own id, not the published one: the answer to "c7:a1" goes
        // back as "a1".
        auto a = slot->take_answer();
        // An answer that reports an error is an error for the requesting client too.
        if (a.error) co_return co_await send(error_reply(req.id, *a.error));
        co_return co_await send(ok_reply(req.id, a.data));
      }
      case RelaySlot::State::TimedOut:
        co_return co_await send(error_reply(req.id, "UI request timed out (10s)"));
      default:
        co_return co_await send(error_reply(req.id, "UI request cancelled"));
    }
  }

  // Hands another client's answer to the waiting request and returns the reply for the answering
  // client. Taking the entry out under the mutex means the first answer wins; a second one with
  // the same id is told that nothing is pending.
  std::string route_ui_response(const UiResponse& r) {
    std::shared_ptr<RelaySlot> slot;
    {
      std::lock_guard lock(h_->pending_mutex);
      auto it = h_->pending_ui_requests.find(r.id);
      if (it != h_->pending_ui_requests.end()) {
        slot = std::move(it->second);
        h_->pending_ui_requests.erase(it);
      }
    }
    if (!slot) return error_reply(r.id, "No pending UI request with this ID");
    if (r.error) {
      slot->deliver({json(), r.error});
      return ok_reply(r.id, "ui_response routed (error)");
    }
    slot->deliver({r.data, std::nullopt});
    return ok_reply(r.id, "ui_response routed");
  }

  // Declaration order matters here, since members are initialised in it: strand_ comes from ws_,
  // app_ from h_, and the timers from strand_.
  websocket::stream<beast::tcp_stream> ws_;
  Strand strand_;
  std::shared_ptr<WsServerHandle> h_;
  shell::AppHandle& app_;
  std::uint64_t serial_;
  std::string scope_;
  asio::steady_timer wake_;
  asio::steady_timer reader_wake_;
  asio::steady_timer auth_timer_;
  std::chrono::steady_clock::time_point accepted_;
  std::minstd_rand rng_;
  bool authenticated_ = false;
  bool closing_ = false;
  // One-place mailbox from reader() to run(); the reader does not start another read while it is
  // occupied.
  std::optional<Frame> frame_;
  std::unique_ptr<Subscription> sub_;
  std::shared_ptr<RelaySlot> relay_;
};

}  // namespace detail

// ------------------------------------------------------------------------------------------------
// Handshake and accept loop.

namespace {

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// Changes the letters A to Z only, whatever the locale; other bytes pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Host names that reach this listener on this machine only.
bool loopback_host(std::string_view host) {
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    auto rest = name.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    name = name.substr(0, close + 1);
  } else if (auto colon = name.find(':'); colon != std::string_view::npos) {
    // A second colon means an IPv6 address without brackets, where address and port cannot be told
    // apart.
    if (name.find(':', colon + 1) != std::string_view::npos) return false;
    name = name.substr(0, colon);
  }
  auto n = lower_ascii(name);
  return n == "127.0.0.1" || n == "localhost" || n == "[::1]";
}

// The token a client gives in its opening request: "Authorization: Bearer <token>" or the query
// parameter `token`.
std::optional<std::string> handshake_token(const http::request<http::empty_body>& req) {
  auto auth = sv(req[http::field::authorization]);
  constexpr std::string_view bearer = "Bearer ";
  if (auth.size() > bearer.size() && lower_ascii(auth.substr(0, bearer.size())) == "bearer ")
    return std::string(auth.substr(bearer.size()));
  std::string_view target = sv(req.target());
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  auto query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    auto part = query.substr(0, amp);
    if (part.substr(0, 6) == "token=") return std::string(part.substr(6));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

awaitable<void> refuse(beast::tcp_stream& stream, const http::request<http::empty_body>& req) {
  http::response<http::string_body> res{http::status::forbidden, req.version()};
  res.set(http::field::connection, "close");
  res.set(http::field::content_type, "text/plain");
  res.body() = "Forbidden";
  res.prepare_payload();
  boost::system::error_code ec;
  co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

// Takes one socket from its opening request to its end. accept_loop() has already counted it, so
// each way out must give the place back exactly once: through fail(), in the stopping branch, or
// at the end of run().
awaitable<void> accept_connection(tcp::socket socket, std::string peer, std::shared_ptr<WsServerHandle> h) {
  auto& rt = *h->runtime;
  auto fail = [&](const std::string& text) {
    server_log()->error("WS: handshake failed for {}: {}", peer, text);
    --h->active_connections;
  };
  const auto accepted = std::chrono::steady_clock::now();
  beast::tcp_stream stream(std::move(socket));
  // Bounds the read of the request, so a peer that connects and sends nothing is dropped.
  stream.expires_after(h->options.handshake_timeout);
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(8 * 1024);
  boost::system::error_code ec;
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    fail(ec.message());
    co_return;
  }
  auto req = parser.release();
  // Browsers send Origin with a WebSocket request, and it must then match a configured entry
  // exactly. Clients that send no such header skip this check.
  if (req.count(http::field::origin)) {
    std::string origin(req[http::field::origin]);
    const auto& allowed = h->options.allowed_origins;
    if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
      co_await refuse(stream, req);
      fail("origin not allowed: " + origin);
      co_return;
    }
  }
  if (!loopback_host(sv(req[http::field::host]))) {
    co_await refuse(stream, req);
    fail("host not allowed: " + std::string(req[http::field::host]));
    co_return;
  }
  // A missing or wrong token does not end the handshake; the client may still give the right one
  // in a message before the deadline.
  bool authenticated = false;
  if (auto t = handshake_token(req)) authenticated = token_matches(*t, h->token);

  // The WebSocket layer keeps its own timeouts, so the lower stream's timer must be off or it
  // would cut the connection later. Past the handshake there is no idle limit.
  stream.expires_never();
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  ws.set_option(websocket::stream_base::timeout{h->options.handshake_timeout, websocket::stream_base::none(), false});
  ws.read_message_max(h->options.max_message_bytes);
  auto serial = rt.next_serial++;
  auto conn = std::make_shared<detail::Connection>(std::move(ws), h, serial, authenticated, accepted);
  // Counted among the connections without the token before its handshake is answered, so that the
  // next newcomer already sees it.
  if (!authenticated) {
    std::lock_guard lock(rt.conns_mutex);
    rt.pending.emplace(serial, conn);
  }
  // A client that gave the token receives every text published once its handshake is answered.
  if (auto err = co_await conn->accept(req)) {
    std::lock_guard lock(rt.conns_mutex);
    rt.pending.erase(serial);
    fail(*err);
    co_return;
  }
  // A stop that began during the handshake did not find this connection in `conns`, so nothing
  // else would end it.
  if (rt.stopping) {
    std::lock_guard lock(rt.conns_mutex);
    rt.pending.erase(serial);
    --h->active_connections;
    co_return;
  }
  {
    std::lock_guard lock(rt.conns_mutex);
    rt.conns.emplace(serial, conn);
  }
  co_await conn->run();
}

awaitable<void> accept_loop(std::shared_ptr<WsServerHandle> h) {
  auto& rt = *h->runtime;
  for (;;) {
    boost::system::error_code ec;
    // The new socket carries this strand, so its reads, writes and coroutine never run at the same
    // time even though two threads serve the io_context.
    auto strand = asio::make_strand(rt.ioc);
    tcp::socket socket = co_await rt.acceptor->async_accept(strand, asio::redirect_error(use_awaitable, ec));
    // Tested before `ec`, because closing the acceptor makes the pending accept fail and that is
    // no error to report.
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
    auto remote = socket.remote_endpoint(pec);
    std::string peer = pec ? std::string("unknown") : endpoint_text(remote);
    // Unauthenticated connections hold at most a quarter of the places (four at least): past that, or when every
    // place is held, the oldest of them makes room for the newcomer.
    const std::size_t pending_cap =
        std::max(h->options.max_connections / 4, std::min<std::size_t>(h->options.max_connections, 4));
    const bool full = h->active_connections.load() >= h->options.max_connections;
    std::shared_ptr<detail::Connection> evicted;
    {
      std::lock_guard lock(rt.conns_mutex);
      if (full || rt.pending.size() >= pending_cap) {
        // Entries whose connection is already gone are discarded on the way to the oldest live
        // one. If none is left, `evicted` stays empty and only a full server refuses the newcomer.
        while (!rt.pending.empty() && !evicted) {
          evicted = rt.pending.begin()->second.lock();
          rt.pending.erase(rt.pending.begin());
        }
      }
    }
    if (evicted) {
      server_log()->warn("WS: connection closed: oldest without a valid token, room made for {}", peer);
      // The abort is only posted, and the old connection gives its place back when its own
      // coroutine ends; the count can therefore stand above the limit for a moment.
      evicted->abort();
    } else if (full) {
      server_log()->warn("WS: connection limit reached, refusing {}", peer);
      socket.close(pec);
      continue;
    }
    server_log()->info("WS: new connection from {}", peer);
    // Counted before the coroutine starts, so the next pass of this loop already sees the place as
    // taken.
    ++h->active_connections;
    asio::co_spawn(strand, accept_connection(std::move(socket), std::move(peer), h), asio::detached);
  }
}

void run_ws_thread(std::shared_ptr<WsServerHandle> h) {
  auto rt = h->runtime;
  // Spawned before run(), which would return at once if the context had no work.
  asio::co_spawn(rt->ioc, accept_loop(h), asio::detached);
  std::thread second([rt] {
    pthread_setname_np(pthread_self(), "ws-worker");
    rt->ioc.run();
  });
  rt->ioc.run();
  second.join();
  // Methods still running finish; connections they resume then see their closed sockets and end.
  rt->workers->join();
  // A context whose run() has returned is stopped and must be restarted before it executes more
  // handlers. poll() then runs those the finished methods have posted, without waiting for new
  // ones.
  rt->ioc.restart();
  rt->ioc.poll();
  h.reset();
  rt->ended.set_value();
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

}  // namespace

// ------------------------------------------------------------------------------------------------

WsStatus ws_status(const WsServerHandle& h) { return WsStatus{true, h.port, h.active_connections.load()}; }

nlohmann::ordered_json to_json(const WsStatus& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["enabled"] = s.enabled;
  j["port"] = s.port;
  j["active_connections"] = s.active_connections;
  return j;
}

// When the working folder is kDevSourceFolder itself, the token goes beside it, into the parent.
// With X for that name, "/p/X" and "/p/X/" both give "/p/.zrgen/remote/auth-token"; "/p/Y" gives
// "/p/Y/.zrgen/remote/auth-token".
std::filesystem::path token_file_path(const std::filesystem::path& working_folder) {
  std::filesystem::path base = working_folder;
  auto last = base.filename();
  // A trailing slash leaves filename() empty, so the name is taken from one level up.
  if (last.empty() && base.has_relative_path()) last = base.parent_path().filename();
  if (last == kDevSourceFolder) {
    auto parent = base.filename().empty() ? base.parent_path().parent_path() : base.parent_path();
    // A relative path of just that one name has no parent; the folder itself is then used.
    if (!parent.empty()) base = parent;
  }
  return base / ".zrgen" / "remote" / "auth-token";
}

// Readers of the target see either the old token or the complete new one, never part of it. Any
// failure before the rename leaves the existing file as it was.
std::expected<std::filesystem::path, std::string> write_token_file(
    std::string_view token, const std::optional<std::filesystem::path>& working_folder) {
  std::filesystem::path cwd;
  if (working_folder) {
    cwd = *working_folder;
  } else {
    std::error_code ec;
    cwd = std::filesystem::current_path(ec);
    if (ec) cwd = ".";
  }
  auto file = token_file_path(cwd);
  auto folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("Failed to create token directory: " + ec.message());
  // Only the user who runs the program may list the folder or read the token.
  if (::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected("Failed to create token directory: " + errno_text(errno));
  // Written beside the target with owner-only access, then renamed over it.
  std::string tmp_name = "." + file.filename().string() + ".tmp-" + util::uuid_v4_simple();
  auto tmp = folder / tmp_name;
  // O_EXCL makes the open fail rather than reuse a file that is already there, and the random part
  // of the name keeps two starts from colliding.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("Failed to write token file: " + errno_text(errno));
  // Takes the error number by value, because close() and unlink() may overwrite errno.
  auto fail = [&](int e) -> std::expected<std::filesystem::path, std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected("Failed to write token file: " + errno_text(e));
  };
  // The mode given to open() is reduced by the umask; this sets it to exactly 0600.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  std::size_t done = 0;
  // write() may accept fewer bytes than asked, so the loop continues from `done`; an interrupted
  // call is simply repeated.
  while (done < token.size()) {
    auto n = ::write(fd, token.data() + done, token.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected("Failed to write token file: " + errno_text(e));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected("Failed to write token file: " + errno_text(e));
  }
  // Syncing the folder makes the rename itself durable. It is a best effort: the token is already
  // in place, so failures here are ignored.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return file;
}

// Makes a new token on each start, so one from an earlier run no longer matches. The order is
// token file, port, thread, broadcast listener; a failure in the first three returns an error text
// before the listener is registered.
std::expected<std::shared_ptr<WsServerHandle>, std::string> start_ws_server(shell::AppHandle& app,
                                                                            ServerOptions options) {
  std::string token = util::uuid_v4();
  if (auto w = write_token_file(token, options.working_folder); !w) return std::unexpected(w.error());

  auto queue = BroadcastQueue::create(options.queue_capacity);
  auto rt = std::make_shared<detail::Runtime>();
  rt->app = &app;
  rt->workers = std::make_unique<asio::thread_pool>(options.method_threads ? options.method_threads : 1);

  std::uint16_t bound = 0;
  // Ports are tried in the order given. A failed step skips the remaining ones through `ec`, and
  // the loop moves on to the next port.
  for (auto port : options.ports) {
    std::string address = "127.0.0.1:" + decimal(port);
    tcp::acceptor acceptor(rt->ioc);
    boost::system::error_code ec;
    tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
    acceptor.open(ep.protocol(), ec);
    // Allows a restart to bind while connections of the previous run still linger in TIME_WAIT.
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
    // The thread owns a reference to the handle, so the handle outlives a caller that drops its
    // own. As it is detached, the end is awaited through ended_future instead of join().
    std::thread t([h] {
      pthread_setname_np(pthread_self(), "ws-server");
      run_ws_thread(h);
    });
    t.detach();
  } catch (const std::system_error& e) {
    return std::unexpected("Failed to spawn WS server thread: " + std::string(e.what()));
  }

  // Held by the listener's closure alone once this function returns, so dropping the listener
  // destroys the guard and sets off the stop.
  auto guard = std::make_shared<detail::StopWithApplication>(rt, queue);
  rt->listener_id =
      app.listen(std::string(kBroadcastEvent), [queue, guard](const std::string&, const json& payload) {
        // Invalid UTF-8 is replaced instead of making dump() throw inside the application's event
        // delivery.
        queue->publish(payload.dump(-1, ' ', false, json::error_handler_t::replace));
      });
  server_log()->info("WS: server started on port {}", bound);
  return h;
}

namespace detail {
void begin_stop(const std::shared_ptr<Runtime>& rt, BroadcastQueue& queue, bool unlisten) {
  // The first caller does the work and later ones return. The flag has to be set before
  // unlisten(), whose release of the listener can destroy the guard and so call this function
  // again.
  if (rt->stopping.exchange(true)) return;
  if (unlisten) rt->app->unlisten(rt->listener_id);
  asio::post(rt->ioc, [rt] {
    boost::system::error_code ec;
    if (rt->acceptor) rt->acceptor->close(ec);
  });
  // References are collected under the lock and used after it is released, so the mutex is held
  // only for the copy.
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(rt->conns_mutex);
    for (auto& [id, weak] : rt->conns)
      if (auto c = weak.lock()) live.push_back(std::move(c));
  }
  for (auto& c : live) c->abort();
  // Subscribers then receive Closed, which also ends the run() loop of a connection.
  queue.close();
}
}  // namespace detail

// Blocks until both server threads and the running methods have finished, so calling it from one
// of those threads would wait for itself forever. A repeated call only waits for the same end.
void stop_ws_server(WsServerHandle& h) {
  auto rt = h.runtime;
  if (!rt) return;
  detail::begin_stop(rt, *h.broadcast_tx, true);
  rt->ended_future.wait();
}

}  // namespace vz::ws
