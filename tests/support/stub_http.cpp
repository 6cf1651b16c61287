/*
 * Runs a small blocking HTTP/1.1 server on loopback. One thread accepts connections and gives each
 * a worker thread, which reads a single request, logs it, asks the current handler for a reply and
 * writes that out whole or as timed chunks. The threads and the public calls share one state block
 * under one mutex, and a stop flag cuts delays short. Shutdown depends on its order: flag and
 * sockets first, then the accept thread, then the workers.
 */
#include "tests/support/stub_http.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vz::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// The casts matter because std::tolower is undefined for negative char values.
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Chunk sizes are written in hexadecimal. For 26, the first pass puts "a" (26 % 16 = 10) and the
// second puts "1" in front, giving "1a"; the do-while makes 0 come out as "0".
std::string hex(std::size_t n) {
  const char* digits = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[n % 16]);
    n /= 16;
  } while (n);
  return s;
}

}  // namespace

// When a header is repeated, the first one received wins.
std::optional<std::string> StubRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> StubRequest::header_names() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.first);
  return out;
}

StubReply StubReply::json(unsigned status, std::string body) {
  StubReply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.pieces = {std::move(body)};
  return r;
}

StubReply StubReply::text(unsigned status, std::string body, std::string content_type) {
  StubReply r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.pieces = {std::move(body)};
  return r;
}

// Sets chunked explicitly so that even a single piece goes out as a chunk; the status stays at the
// default 200.
StubReply StubReply::event_stream(std::vector<std::string> pieces) {
  StubReply r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.pieces = std::move(pieces);
  r.chunked = true;
  return r;
}

StubReply StubReply::ndjson(std::vector<std::string> pieces) {
  StubReply r;
  r.headers = {{"Content-Type", "application/x-ndjson"}};
  r.pieces = std::move(pieces);
  r.chunked = true;
  return r;
}

StubReply& StubReply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

struct StubServer::Impl {
  // Nothing calls run() on it, since accept, read and write all block in their own threads.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread accept_thread;

  // Guards everything below except cv. The port needs no lock because it is set before the accept
  // thread starts and does not change afterwards.
  mutable std::mutex m;
  std::condition_variable cv;
  bool stopping = false;
  std::function<StubReply(const StubRequest&)> handler;
  std::vector<StubRequest> log;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  std::vector<std::thread> workers;

  // Sleeps unless the server is stopping; false when it is.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lk(m);
    // The predicate keeps a spurious wake-up from ending the delay early, while a stop ends it at
    // once. A zero delay skips the wait but still reports a stop.
    if (d.count() > 0) cv.wait_for(lk, d, [&] { return stopping; });
    return !stopping;
  }

  void serve(std::shared_ptr<tcp::socket> sock) {
    boost::system::error_code ec;
    boost::beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    // A body above 64 MiB makes the read fail, so the connection closes with no reply and no log
    // entry.
    parser.body_limit(64 * 1024 * 1024);
    http::read(*sock, buf, parser, ec);
    if (ec) return;
    const auto& msg = parser.get();
    StubRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.body = msg.body();
    std::function<StubReply(const StubRequest&)> h;
    {
      // Logging comes before the reply, so a test can see the request while its client still
      // waits. The handler is copied and then called without the lock, so it may itself call
      // requests() or set_handler(), and a slow one does not hold up other connections.
      std::lock_guard lk(m);
      log.push_back(req);
      h = handler;
    }
    StubReply r = h ? h(req) : StubReply::text(404, "no handler");
    if (!pause(r.head_delay)) return;

    bool chunked = r.chunked || r.pieces.size() > 1;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " +
                       std::string(http::obsolete_reason(static_cast<http::status>(r.status))) + "\r\n";
    for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    std::string whole;
    for (const auto& p : r.pieces) whole += p;
    if (chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else
      head += "Content-Length: " + std::to_string(whole.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!chunked) {
      head += whole;
      asio::write(*sock, asio::buffer(head), ec);
      if (!r.cut) sock->shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    asio::write(*sock, asio::buffer(head), ec);
    for (std::size_t i = 0; i < r.pieces.size() && !ec; ++i) {
      // An empty piece still costs its delay but sends nothing, because a chunk of size zero would
      // end the body.
      if (i > 0 && !pause(r.chunk_delay)) return;
      if (r.pieces[i].empty()) continue;
      std::string frame = hex(r.pieces[i].size()) + "\r\n" + r.pieces[i] + "\r\n";
      asio::write(*sock, asio::buffer(frame), ec);
    }
    // Leaving before the zero-size chunk is what makes a cut reply look broken to the client: the
    // worker closes the socket with the body unfinished.
    if (ec || r.cut) return;
    asio::write(*sock, asio::buffer(std::string("0\r\n\r\n")), ec);
    sock->shutdown(tcp::socket::shutdown_send, ec);
  }

  void accept_loop() {
    for (;;) {
      auto sock = std::make_shared<tcp::socket>(io);
      boost::system::error_code ec;
      acceptor.accept(*sock, ec);
      // The stop check and the registration share one lock with the destructor, so a connection is
      // either listed in time to be shut down there or dropped here.
      std::lock_guard lk(m);
      if (stopping) return;
      if (ec) continue;
      sockets.push_back(sock);
      workers.emplace_back([this, sock] {
        serve(sock);
        boost::system::error_code e2;
        // Closing under the lock keeps the destructor from calling shutdown on a descriptor number
        // that has already been released and reused.
        std::lock_guard lk2(m);
        sock->close(e2);
      });
    }
  }
};

StubServer::StubServer() : impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system choose a free port, which is read back after the bind. Listening starts
  // before the thread does, so a client can connect as soon as the constructor returns.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

StubServer::~StubServer() {
  {
    std::lock_guard lk(impl_->m);
    impl_->stopping = true;
    // Shutting down rather than closing makes a worker blocked in a read or write return, and
    // leaves the close to that worker.
    for (auto& s : impl_->sockets) ::shutdown(s->native_handle(), SHUT_RDWR);
  }
  impl_->cv.notify_all();
  {
    // Wake the blocking accept with one last connection.
    boost::system::error_code ec;
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl_->port), ec);
  }
  // Once this thread has ended no worker can be added, so the swap below takes them all. They are
  // joined without the lock because each needs it to finish.
  impl_->accept_thread.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lk(impl_->m);
    workers.swap(impl_->workers);
  }
  for (auto& t : workers) t.join();
}

std::uint16_t StubServer::port() const { return impl_->port; }
std::string StubServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void StubServer::set_handler(std::function<StubReply(const StubRequest&)> handler) {
  std::lock_guard lk(impl_->m);
  impl_->handler = std::move(handler);
}

void StubServer::reply(StubReply r) {
  // The lambda keeps its own copy of the reply and returns a fresh copy for each request.
  set_handler([r = std::move(r)](const StubRequest&) { return r; });
}

std::vector<StubRequest> StubServer::requests() const {
  std::lock_guard lk(impl_->m);
  return impl_->log;
}

std::size_t StubServer::request_count() const {
  std::lock_guard lk(impl_->m);
  return impl_->log.size();
}

std::uint16_t closed_loopback_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::uint16_t p = a.local_endpoint().port();
  a.close();
  return p;
}

}  // namespace vz::test
