/*
 * Serves the front end over HTTP on the loopback address and carries the bridge's messages over
 * WebSocket. start() binds the port and queues the first accept, but nothing is served until run()
 * drives the event loop. A connection begins as an HttpSession, looping through read, handle and
 * reply; an accepted upgrade moves its socket into a WsSession, which passes requests to the
 * Bridge and queues the answers. Answers from other threads are posted to the loop, so session
 * fields need no lock; the set of bridge sessions, which broadcast() also reads, has a mutex.
 */
#include "app/shell/browser_host.hpp"

#include "app/base/app_handle.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/paths.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fcntl.h>
#include <sodium.h>
#include "core/util/heap.hpp"
#include "core/util/log.hpp"
#include "core/util/read_file.hpp"
#include "core/util/log_targets.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <set>

namespace vz::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kCookieName = "vizaravu_s";
// Preview files served by /asset are read whole, up to this size.
constexpr std::size_t kMaxAssetBytes = std::size_t{256} << 20;
// Time allowed for writing one HTTP answer. It replaces the idle timeout set by read(), as both go
// through the stream's own expiry.
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

std::shared_ptr<spdlog::logger> host_log() {
  static auto l = util::logger(log_target::kShell);
  return l;
}

// Gives 48 characters for 24 random bytes, high half first: the byte 0xa3 becomes "a3". Hex digits
// need no escaping in the URL or in the cookie, the two places the secret travels.
std::string random_secret() {
  unsigned char buf[24];
  randombytes_buf(buf, sizeof buf);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char b : buf) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

// sodium_memcmp() needs two buffers of the same length, so the sizes are compared first. Its
// running time does not depend on where the contents differ.
bool same_secret(std::string_view a, const std::string& secret) {
  return a.size() == secret.size() && sodium_memcmp(a.data(), secret.data(), secret.size()) == 0;
}

// The name must match in full and the value runs to the next ";", further "=" included: "a=1;
// vizaravu_s=ab" gives "ab" for vizaravu_s. The first match wins.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

}  // namespace

struct WsSession;
struct HttpSession;

// State shared by the sessions and the pending handlers. `io` is declared before the acceptor and
// the timer because both are built from it.
struct BrowserHost::Impl : std::enable_shared_from_this<BrowserHost::Impl> {
  base::AppHandle& app;
  Bridge& bridge;
  BrowserHostOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  std::uint16_t port = 0;
  std::mutex sessions_mutex;
  std::set<std::shared_ptr<WsSession>> sessions;
  // Open HTTP connections, oldest first (serving thread only), and open bridge sockets.
  std::list<HttpSession*> http_sessions;
  // Counted by the constructor and destructor of WsSession. Atomic because broadcast() also holds
  // references, so the last one may go away on another thread.
  std::atomic<std::size_t> ws_count{0};

  Impl(base::AppHandle& a, Bridge& b, BrowserHostOptions o) : app(a), bridge(b), options(std::move(o)) {}

  std::vector<std::string> own_hosts() const {
    std::string p = std::to_string(port);
    return {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p};
  }
  bool loopback_host(std::string_view host) const {
    for (const auto& h : own_hosts())
      if (host == h) return true;
    return false;
  }
  bool own_origin(std::string_view origin) const {
    for (const auto& h : own_hosts())
      if (origin == "http://" + h) return true;
    return false;
  }
  std::string csp(std::string_view host) const {
    return content_security_policy("http://" + std::string(host), "ws://" + std::string(host));
  }

  void accept();
  // Room for one more connection: true when below the limit or once the longest idle HTTP
  // connection has been closed for it.
  bool make_room();
  void add(std::shared_ptr<WsSession> s) {
    std::lock_guard lock(sessions_mutex);
    sessions.insert(std::move(s));
  }
  void remove(const std::shared_ptr<WsSession>& s) {
    std::lock_guard lock(sessions_mutex);
    sessions.erase(s);
  }
};

// One bridge socket. Its pending handlers keep it alive, and so does the host's set; it refers
// back to the host weakly, so a session does not extend the host's life. Except for send(), its
// methods expect to run on the socket's executor.
struct WsSession : std::enable_shared_from_this<WsSession> {
  websocket::stream<beast::tcp_stream> ws;
  std::weak_ptr<BrowserHost::Impl> host;
  beast::flat_buffer buffer;
  std::deque<std::string> queue;
  std::size_t queued_bytes = 0;
  // Two thresholds on the same byte count: above the first, no further request is read; a message
  // that would pass the second closes the socket.
  std::size_t pause_bytes, max_bytes;
  std::size_t in_flight = 0, max_in_flight;
  bool reading_paused = false;
  bool closed = false;

  WsSession(tcp::socket&& s, const std::shared_ptr<BrowserHost::Impl>& h)
      : ws(std::move(s)), host(h), pause_bytes(h->options.pause_reading_bytes), max_bytes(h->options.max_queued_bytes),
        max_in_flight(std::max<std::size_t>(1, h->options.max_requests_in_flight)) {
    ++h->ws_count;
  }
  ~WsSession() {
    if (auto h = host.lock()) --h->ws_count;
  }

  void start(http::request<http::string_body> req) {
    // The WebSocket stream has its own timeouts, set on the next line, so the timer of the TCP
    // stream beneath it is switched off to keep the two from interfering.
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(16 << 20);
    // An answer goes out as one frame in one write, not as 4 KB frames written one after the other.
    ws.auto_fragment(false);
    ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->finish();
      if (auto h = self->host.lock()) h->add(self);
      self->read();
    });
  }

  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      std::string text = beast::buffers_to_string(self->buffer.data());
      self->buffer.consume(self->buffer.size());
      auto h = self->host.lock();
      if (!h) return;
      std::weak_ptr<WsSession> weak = self;
      // Counted before the bridge is called, because the answer may come during the call itself
      // and its ticket will take one off again.
      ++self->in_flight;
      // Held by the answer's sender: the request stops counting once its answer is queued, or once
      // the bridge drops it unanswered.
      auto ticket = std::make_shared<InFlight>(weak);
      // The sender holds the session weakly: an answer that arrives after the page has gone is
      // discarded and does not keep the socket alive.
      h->bridge.handle_message(text, [weak, ticket](std::string reply) {
        if (auto s = weak.lock()) s->send(std::move(reply));
      });
      ticket.reset();
      // Back-pressure: a page with too many requests unanswered, or that does not read its answers,
      // gets no further request read until they go down.
      if (self->closed) return;
      // An answer given during the call still counts here, as its decrement is only posted. With a
      // limit of 1, in_flight is 1, reading pauses, and the posted step brings it to 0 and calls
      // resume_reading().
      if (!self->may_read()) {
        self->reading_paused = true;
        return;
      }
      self->read();
    });
  }

  // One request read and not yet answered.
  struct InFlight {
    std::weak_ptr<WsSession> session;
    explicit InFlight(std::weak_ptr<WsSession> s) : session(std::move(s)) {}
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    // Runs on whichever thread lets go of the last copy, hence the post: in_flight and the read
    // loop belong to the socket's executor.
    ~InFlight() {
      auto s = session.lock();
      if (!s) return;
      asio::post(s->ws.get_executor(), [s] {
        --s->in_flight;
        s->resume_reading();
      });
    }
  };

  bool may_read() const { return in_flight < max_in_flight && queued_bytes <= pause_bytes; }
  // Called after each finished write and each finished request. The reading_paused test keeps a
  // second read from starting beside one already pending, which the stream does not allow.
  void resume_reading() {
    if (!reading_paused || closed || !may_read()) return;
    reading_paused = false;
    read();
  }

  // Any thread.
  void send(std::string text) {
    asio::post(ws.get_executor(), [self = shared_from_this(), t = std::move(text)]() mutable {
      if (self->closed) return;
      // An empty queue takes a message of any size, so one answer larger than the limit still goes
      // out. Otherwise the sum counts: with a limit of 100, 80 bytes waiting and 30 more make 110,
      // and the socket is closed. The message being written is part of the 80.
      if (!self->queue.empty() && self->queued_bytes + t.size() > self->max_bytes) {
        host_log()->warn("bridge: page not reading its messages ({} bytes waiting), socket closed", self->queued_bytes);
        return self->drop();
      }
      self->queued_bytes += t.size();
      self->queue.push_back(std::move(t));
      // A size of 1 means that no write was running. With more in the queue, the completion of the
      // current write starts the next one, so there is never more than one at a time.
      if (self->queue.size() == 1) self->write();
    });
  }

  void write() {
    ws.text(true);
    ws.async_write(asio::buffer(queue.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // `closed` has to be tested before the subtraction below: finish() has already set
      // queued_bytes to zero, and taking off the front message would wrap the unsigned count.
      if (ec || self->closed) {
        self->queue.clear();
        return self->finish();
      }
      self->queued_bytes -= self->queue.front().size();
      self->queue.pop_front();
      if (!self->queue.empty()) self->write();
      self->resume_reading();
    });
  }

  // Ends the socket at once (pending reads and writes complete with an error).
  void drop() {
    beast::error_code ec;
    beast::get_lowest_layer(ws).socket().close(ec);
    finish();
  }

  // May run several times, for instance from drop() and then from the read it cancelled. Removing
  // a session that is no longer in the set, or never entered it, does nothing.
  void finish() {
    closed = true;
    // The message being written (the front one) stays until its write completes.
    while (queue.size() > 1) queue.pop_back();
    queued_bytes = 0;
    if (auto h = host.lock()) h->remove(shared_from_this());
  }
};

// One HTTP connection, serving its requests in turn. The handler of the pending read or write
// holds the only lasting reference, so the session ends when a handler returns without starting
// another operation.
struct HttpSession : std::enable_shared_from_this<HttpSession> {
  beast::tcp_stream stream;
  std::shared_ptr<BrowserHost::Impl> host;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  // Place in the host's list; `listed` false once evicted.
  std::list<HttpSession*>::iterator place;
  bool listed = true;
  bool idle = false;
  std::chrono::steady_clock::time_point idle_since;

  HttpSession(tcp::socket&& s, std::shared_ptr<BrowserHost::Impl> h) : stream(std::move(s)), host(std::move(h)) {
    place = host->http_sessions.insert(host->http_sessions.end(), this);
  }
  ~HttpSession() { unlist(); }

  // Reached from evict(), from the upgrade and from the destructor; `listed` makes sure that
  // `place` is erased once, as the iterator is invalid afterwards.
  void unlist() {
    if (!listed) return;
    host->http_sessions.erase(place);
    listed = false;
  }
  // Closes the connection for a newer one (serving thread).
  void evict() {
    unlist();
    beast::error_code ignored;
    stream.socket().close(ignored);
  }

  void read() {
    // A parser reads one message only, so each request gets a new one. `buffer` is kept, since it
    // may already hold the start of the next request.
    parser.emplace();
    parser->body_limit(1 << 20);
    parser->header_limit(16 * 1024);
    stream.expires_after(host->options.idle_timeout);
    // Idle lasts until a request is complete or the read fails, so a connection that has sent half
    // a request can still be evicted by make_room().
    idle = true;
    idle_since = std::chrono::steady_clock::now();
    http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->idle = false;
      if (ec) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      self->handle(self->parser->release());
    });
  }

  // The response is moved to the heap and captured by the handler because the write refers to it
  // until it completes. When the connection is kept, the next read starts only then.
  template <class Res>
  void reply(Res res, bool keep_alive) {
    res.keep_alive(keep_alive);
    res.prepare_payload();
    auto sp = std::make_shared<Res>(std::move(res));
    stream.expires_after(kWriteTimeout);
    http::async_write(stream, *sp, [self = shared_from_this(), sp, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  void plain(http::status status, const std::string& text, unsigned version, bool keep_alive) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = text;
    reply(std::move(res), keep_alive);
  }

  // The checks go from the connection to the content: host name, secret, upgrade, method, then the
  // file. Refusals of the host or the secret also close the connection, whatever the client asked
  // for.
  void handle(http::request<http::string_body> req) {
    const unsigned version = req.version();
    const bool keep = req.keep_alive();
    std::string host_header(req[http::field::host]);
    if (!host->loopback_host(host_header)) return plain(http::status::forbidden, "Forbidden", version, false);

    std::string target_text(req.target());
    std::string_view target = target_text;
    auto qpos = target.find('?');
    std::string_view path = target.substr(0, qpos);
    std::string_view query = qpos == std::string_view::npos ? std::string_view{} : target.substr(qpos + 1);

    bool by_query = false, authorised = false;
    // The address from url() carries the secret as "s" and gets the cookie set in return; later
    // requests, the page's own files and the bridge socket, are then recognised by that cookie.
    if (auto s = query_value(query, "s"); s && same_secret(*s, host->options.secret)) authorised = by_query = true;
    if (!authorised)
      if (auto c = cookie_value(std::string(req[http::field::cookie]), kCookieName); c && same_secret(*c, host->options.secret))
        authorised = true;
    if (!authorised) return plain(http::status::forbidden, "Forbidden", version, false);

    if (websocket::is_upgrade(req)) {
      if (path != "/bridge") return plain(http::status::not_found, "Not found", version, false);
      std::string origin(req[http::field::origin]);
      if (!origin.empty() && !host->own_origin(origin)) return plain(http::status::forbidden, "Forbidden", version, false);
      // From here on the connection is counted by ws_count. Left in the list, it would count twice
      // towards max_connections until this session is destroyed.
      unlist();
      auto ws = std::make_shared<WsSession>(stream.release_socket(), host);
      ws->start(std::move(req));
      return;
    }

    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return plain(http::status::method_not_allowed, "Method not allowed", version, keep);

    Asset asset;
    std::string cache_control = "no-store";
    if (path == "/asset") {
      // The path is taken undecoded from the query so that "+" and "%2B" keep their meaning.
      std::string encoded;
      for (std::string_view q = query; !q.empty();) {
        auto amp = q.find('&');
        auto part = q.substr(0, amp);
        // The loop goes on after a match, so the last "path=" wins. With none, `encoded` stays
        // empty and resolve_preview_path() refuses it as a bad path.
        if (part.rfind("path=", 0) == 0) encoded = std::string(part.substr(5));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
      }
      auto file = resolve_preview_path(encoded, preview_roots(host->app));
      if (!file) return plain(http::status::forbidden, file.error(), version, keep);
      auto content = util::read_regular_file(*file, kMaxAssetBytes);
      if (!content) return plain(http::status::not_found, "Not found", version, keep);
      asset.content = std::move(*content);
      asset.mime = mime_type_for(file->filename().string());
    } else {
      auto found = find_embedded(path, accepts_gzip(std::string(req[http::field::accept_encoding])));
      if (!found) return plain(http::status::not_found, "Not found", version, keep);
      asset = std::move(*found);
      cache_control = embedded_cache_control(path);
    }

    http::response<http::string_body> res{http::status::ok, version};
    res.set(http::field::content_type, asset.mime);
    res.set("Content-Security-Policy", host->csp(host_header));
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set(http::field::cache_control, cache_control);
    if (!asset.encoding.empty()) res.set(http::field::content_encoding, asset.encoding);
    // The same URL is answered in gzip or plain form depending on the request, so a cache must
    // keep the two apart.
    if (path != "/asset") res.set(http::field::vary, "Accept-Encoding");
    if (by_query)
      res.set(http::field::set_cookie,
              std::string(kCookieName) + "=" + host->options.secret + "; Path=/; HttpOnly; SameSite=Strict");
    // HEAD gets the same header fields with no body. The length is set by hand to what GET would
    // send, gzip form included, because an empty body cannot supply it.
    if (req.method() == http::verb::head) {
      http::response<http::empty_body> head{http::status::ok, version};
      for (const auto& field : res) head.set(field.name_string(), field.value());
      head.content_length(asset.content.size());
      head.keep_alive(keep);
      auto sp = std::make_shared<http::response<http::empty_body>>(std::move(head));
      stream.expires_after(kWriteTimeout);
      http::async_write(stream, *sp, [self = shared_from_this(), sp, keep](beast::error_code ec, std::size_t) {
        if (ec || !keep) return;
        self->read();
      });
      return;
    }
    res.body() = std::move(asset.content);
    reply(std::move(res), keep);
  }
};

// With a limit of 3, two HTTP connections and one bridge socket leave no room, so the HTTP
// connection idle for longest is closed. Bridge sockets and requests being served are never
// chosen; if nothing is idle, the newcomer is refused. evict() leaves the list at once, so the
// count is right before the cancelled read has completed.
bool BrowserHost::Impl::make_room() {
  if (http_sessions.size() + ws_count.load() < options.max_connections) return true;
  HttpSession* oldest = nullptr;
  for (auto* s : http_sessions)
    if (s->idle && (!oldest || s->idle_since < oldest->idle_since)) oldest = s;
  if (!oldest) return false;
  oldest->evict();
  return true;
}

// Handles one connection and then queues the next accept, so make_room() sees up-to-date counts
// each time. A closed acceptor ends the chain.
void BrowserHost::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: the error would come back at once; pause instead of spinning.
      host_log()->warn("browser host: accept error: {}", ec.message());
      self->accept_pause.expires_after(kAcceptPause);
      self->accept_pause.async_wait([self](beast::error_code wec) {
        if (!wec && self->acceptor.is_open()) self->accept();
      });
      return;
    }
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    // Beast writes a large message in several pieces: without this the kernel holds the last one
    // until the page's delayed acknowledgement (about 40 ms).
    beast::error_code nodelay_ec;
    socket.set_option(tcp::no_delay(true), nodelay_ec);
    if (self->make_room()) {
      std::make_shared<HttpSession>(std::move(socket), self)->read();
    } else {
      beast::error_code ignored;
      socket.close(ignored);
    }
    self->accept();
  });
}

BrowserHost::BrowserHost(base::AppHandle& app, Bridge& bridge, BrowserHostOptions options)
    : impl_(std::make_shared<Impl>(app, bridge, std::move(options))) {
  // libsodium must be initialised before random_secret() draws from it. A secret given in the
  // options is kept as it is.
  if (sodium_init() < 0) util::logger(log_target::kShell)->error("libsodium could not be initialised");
  if (impl_->options.secret.empty()) impl_->options.secret = random_secret();
}

BrowserHost::~BrowserHost() {
  // The serving thread has returned by now: nothing else touches the acceptor.
  stop();
  beast::error_code ec;
  impl_->acceptor.close(ec);
  std::lock_guard lock(impl_->sessions_mutex);
  // Closing only cancels the pending operations. Their handlers would run from the stopped loop,
  // so remove() is not entered here while the mutex is held.
  for (auto& s : impl_->sessions) beast::get_lowest_layer(s->ws).socket().close(ec);
  impl_->sessions.clear();
}

std::expected<void, std::string> BrowserHost::start() {
  // The answers' buffers are reused from one reply to the next, not given back to the system each time.
  util::keep_freed_memory_for_reuse();
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port) + ": " + ec.message());
  ::fcntl(impl_->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  // Read back from the socket because port 0 in the options lets the system choose one. It must be
  // set before accept(), as the host and origin checks compare against it.
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept();
  return {};
}

std::uint16_t BrowserHost::port() const { return impl_->port; }
const std::string& BrowserHost::secret() const { return impl_->options.secret; }
std::string BrowserHost::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?s=" + impl_->options.secret;
}

// Blocks the calling thread until stop(). The guard keeps the loop running even when no work is
// pending, and on_ready runs inside the loop, on this same thread.
void BrowserHost::run(std::function<void()> on_ready) {
  auto guard = asio::make_work_guard(impl_->io);
  if (on_ready) asio::post(impl_->io, std::move(on_ready));
  impl_->io.run();
}

void BrowserHost::stop() { impl_->io.stop(); }

// Copies the set under the lock and sends after releasing it, so sessions can come and go
// meanwhile. Each one receives its own copy of the text, queued like an answer and subject to the
// same byte limit.
void BrowserHost::broadcast(std::string text) {
  std::vector<std::shared_ptr<WsSession>> targets;
  {
    std::lock_guard lock(impl_->sessions_mutex);
    targets.assign(impl_->sessions.begin(), impl_->sessions.end());
  }
  for (auto& s : targets) s->send(text);
}

int BrowserHost::native_handle() const { return impl_->acceptor.native_handle(); }

}  // namespace vz::shell
