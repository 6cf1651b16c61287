// The browser host under load: idle and surplus connections, descriptor exhaustion, pages that do
// not read their answers. Loopback only; every loop is bounded.
#include "app/base/app_handle.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/browser_host.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <set>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace vz::shell;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kBig = std::size_t{1} << 20;

struct HostTest : ::testing::Test {
  vz::base::AppHandle app{{}};
  // Stand-in command table: "big" answers 1 MiB at once, "later" keeps its resolver.
  std::atomic<int> big_calls{0};
  std::mutex m;
  std::vector<vz::dispatch::Resolver> later;
  Bridge bridge{app, [this](vz::dispatch::Call c, vz::base::AppHandle&) {
                  if (c.name == "big") {
                    ++big_calls;
                    c.resolve(vz::dispatch::Answer::success(std::string(kBig, 'x')));
                    return true;
                  }
                  if (c.name == "soon") {
                    std::lock_guard lock(m);
                    soon.push_back(c.resolve);
                    ++soon_calls;
                    soon_ready.notify_one();
                    return true;
                  }
                  if (c.name == "later") {
                    std::lock_guard lock(m);
                    later.push_back(c.resolve);
                    return true;
                  }
                  return false;
                }};
  // "soon" answers 60 KB from another thread, as the commands of the pool do.
  std::deque<vz::dispatch::Resolver> soon;
  std::atomic<int> soon_calls{0};
  std::condition_variable soon_ready;
  bool stopping = false;
  std::thread answering{[this] {
    std::unique_lock lock(m);
    for (;;) {
      soon_ready.wait(lock, [this] { return stopping || !soon.empty(); });
      if (stopping) return;
      auto r = std::move(soon.front());
      soon.pop_front();
      lock.unlock();
      r(vz::dispatch::Answer::success(std::string(60 * 1024, 'z')));
      lock.lock();
    }
  }};
  std::unique_ptr<BrowserHost> host;
  std::thread serving;

  void start(BrowserHostOptions o = {}) {
    host = std::make_unique<BrowserHost>(app, bridge, std::move(o));
    auto started = host->start();
    ASSERT_TRUE(started) << started.error();
    serving = std::thread([this] { host->run(); });
  }
  void TearDown() override {
    {
      std::lock_guard lock(m);
      stopping = true;
    }
    soon_ready.notify_one();
    answering.join();
    if (!host) return;
    host->stop();
    serving.join();
    host.reset();
  }
  static timeval read_ceiling() {
    const auto ms = vz::test::patience(5s).count();
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  }
  tcp::endpoint endpoint() const { return {asio::ip::address_v4::loopback(), host->port()}; }

  // Status of a GET of `target` with the secret, or 0 when no answer came within the tests' patience.
  int get(const std::string& target = "/") {
    asio::io_context ioc;
    beast::tcp_stream s(ioc);
    http::request<http::empty_body> req{http::verb::get, target + "?s=" + host->secret(), 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(host->port()));
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    int status = 0;
    s.expires_after(vz::test::patience(5s));
    s.async_connect(endpoint(), [&](beast::error_code ec) {
      if (ec) return;
      http::async_write(s, req, [&](beast::error_code ec, std::size_t) {
        if (ec) return;
        http::async_read(s, buf, res, [&](beast::error_code ec, std::size_t) {
          if (!ec) status = res.result_int();
        });
      });
    });
    ioc.run();
    return status;
  }

  // The whole answer to a GET of `target` with the secret and the given Accept-Encoding.
  http::response<http::string_body> fetch(const std::string& target, const std::string& accept) {
    asio::io_context ioc;
    beast::tcp_stream s(ioc);
    s.expires_after(vz::test::patience(5s));
    s.connect(endpoint());
    http::request<http::empty_body> req{http::verb::get, target + "?s=" + host->secret(), 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(host->port()));
    if (!accept.empty()) req.set(http::field::accept_encoding, accept);
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    return res;
  }

  // A raw TCP connection that sends nothing; reads time out after the tests' patience.
  int idle_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fd;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(host->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv = read_ceiling();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // A page: a bridge socket that reads only when asked to.
  std::unique_ptr<websocket::stream<tcp::socket>> page(asio::io_context& ioc, int receive_buffer = 0) {
    tcp::socket sock(ioc);
    sock.open(tcp::v4());
    if (receive_buffer) sock.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    sock.connect(endpoint());
    timeval tv = read_ceiling();  // a read that would wait longer fails instead
    ::setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(sock));
    ws->handshake("127.0.0.1:" + std::to_string(host->port()), "/bridge?s=" + host->secret());
    ws->text(true);
    return ws;
  }
};

std::string gunzip(const std::string& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out;
  char buf[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(HostTest, BurstOfIdleConnectionsDoesNotMakeItDeaf) {
  start({.max_connections = 16});
  ASSERT_EQ(get(), 200);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = idle_socket();
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_EQ(idle.size(), 300u);
  // Each new connection takes the place of the one idle the longest: a page is still served.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get(), 200) << i;
  // Most of the burst has been closed by now (no more than the limit stays open).
  std::size_t closed = 0;
  for (int fd : idle) {
    char c;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    if (::read(fd, &c, 1) == 0) ++closed;
    ::close(fd);
  }
  EXPECT_GE(closed, 300u - 16u);
}

TEST_F(HostTest, IdleConnectionIsClosedAfterTheIdleTime) {
  start({.idle_timeout = 200ms});
  int fd = idle_socket();
  ASSERT_GE(fd, 0);
  char c;
  EXPECT_EQ(::read(fd, &c, 1), 0);  // the host closed it (the read's own time-out would give -1)
  ::close(fd);
}

TEST_F(HostTest, OutOfDescriptorsTheAcceptLoopPausesAndRecovers) {
  start({.max_connections = 100000});
  ASSERT_EQ(get(), 200);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::size_t used = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++used;
  rlimit low = old;
  low.rlim_cur = used + 32;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Use every descriptor left, then free one for a connection the host cannot accept.
  std::vector<int> fill;
  for (int i = 0; i < 64; ++i) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    fill.push_back(fd);
  }
  ASSERT_FALSE(fill.empty());
  ::close(fill.back());
  fill.pop_back();
  int pending = idle_socket();
  std::this_thread::sleep_for(300ms);
  double before = cpu_seconds();
  std::this_thread::sleep_for(1s);
  double spent = cpu_seconds() - before;
  for (int fd : fill) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_GE(pending, 0);
  // A loop retrying at once would burn the whole second.
  EXPECT_LT(spent, 0.5);
  // Descriptors back: the waiting connection is taken and pages are served again.
  EXPECT_EQ(get(), 200);
  if (pending >= 0) ::close(pending);
}

TEST_F(HostTest, PageThatDoesNotReadHasItsRequestsHeldBack) {
  start({.pause_reading_bytes = kBig, .max_queued_bytes = std::size_t{512} << 20});
  asio::io_context ioc;
  auto ws = page(ioc);
  for (int i = 0; i < 100; ++i) ws->write(asio::buffer(R"({"id":)" + std::to_string(i) + R"(,"cmd":"big"})"));
  // Answers pile up only as far as the socket buffers and the pause threshold allow.
  for (int i = 0; i < 50 && big_calls.load() < 100; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_LT(big_calls.load(), 50);
  // Once the page reads, every request is served, in order.
  for (int i = 0; i < 100; ++i) {
    beast::flat_buffer b;
    ws->read(b);
    auto text = beast::buffers_to_string(b.data());
    ASSERT_TRUE(text.starts_with(R"({"id":)" + std::to_string(i) + R"(,"ok":true,"value":"xxx)")) << i;
  }
  EXPECT_EQ(big_calls.load(), 100);
}

TEST_F(HostTest, PageLettingTooMuchWaitIsDisconnected) {
  start({.max_queued_bytes = 4 * kBig});
  asio::io_context ioc;
  auto ws = page(ioc, 64 * 1024);
  for (int i = 0; i < 40; ++i) ws->write(asio::buffer(R"({"id":)" + std::to_string(i) + R"(,"cmd":"later"})"));
  vz::test::eventually(
      [&] {
        std::lock_guard lock(m);
        return later.size() == 40;
      },
      5s, 20ms);
  std::vector<vz::dispatch::Resolver> answers;
  {
    std::lock_guard lock(m);
    answers.swap(later);
  }
  ASSERT_EQ(answers.size(), 40u);
  // Answers arrive from another thread while the page reads nothing.
  for (auto& r : answers) r(vz::dispatch::Answer::success(std::string(kBig, 'y')));
  std::this_thread::sleep_for(300ms);
  int received = 0;
  beast::error_code ec;
  for (int i = 0; i < 40; ++i) {
    beast::flat_buffer b;
    ws->read(b, ec);
    if (ec) break;
    ++received;
  }
  EXPECT_TRUE(ec);
  EXPECT_LT(received, 40);
  // The host goes on serving.
  EXPECT_EQ(get(), 200);
}

// A page that sends thousands of requests without reading the answers keeps its connection: the
// host reads no further request while too many are unanswered or waiting, and once the page reads,
// every answer arrives.
TEST_F(HostTest, PageSendingManyRequestsWithoutReadingGetsEveryAnswer) {
  start({.pause_reading_bytes = kBig, .max_queued_bytes = 4 * kBig, .max_requests_in_flight = 16});
  asio::io_context ioc;
  auto ws = page(ioc);
  constexpr int kRequests = 3000;
  // Written one after the other while nothing is read; the host holds the rest back in the socket.
  std::vector<std::string> requests;
  for (int i = 0; i < kRequests; ++i) requests.push_back(R"({"id":)" + std::to_string(i) + R"(,"cmd":"soon"})");
  int written = 0;
  std::function<void()> write_next = [&] {
    if (written == kRequests) return;
    ws->async_write(asio::buffer(requests[written]), [&](beast::error_code ec, std::size_t) {
      if (ec) return;
      ++written;
      write_next();
    });
  };
  write_next();
  ioc.run_for(500ms);
  ioc.restart();
  const int taken_unread = soon_calls.load();
  // Only the answers that fit the pause threshold and the requests in flight were asked for.
  EXPECT_LT(taken_unread, 200);
  std::set<int> answered;
  beast::error_code failure;
  beast::flat_buffer b;
  std::function<void()> read_next = [&] {
    ws->async_read(b, [&](beast::error_code ec, std::size_t) {
      if (ec) {
        failure = ec;
        return;
      }
      const std::string text = beast::buffers_to_string(b.data());
      b.consume(b.size());
      EXPECT_NE(text.find(R"("ok":true)"), std::string::npos);
      answered.insert(std::stoi(text.substr(6)));
      if (answered.size() < kRequests) read_next();
    });
  };
  read_next();
  const auto deadline = std::chrono::steady_clock::now() + vz::test::patience(120s);
  while (answered.size() < kRequests && !failure && std::chrono::steady_clock::now() < deadline) {
    ioc.restart();  // a run that ran out of work left the context stopped
    ioc.run_for(100ms);
  }
  EXPECT_FALSE(failure) << failure.message();
  EXPECT_EQ(answered.size(), std::size_t{kRequests});
  EXPECT_EQ(written, kRequests);
}

// The front end's files go out in their build-time gzip form to a browser that takes it; the
// build's hashed files are kept by the browser for good, the index is checked again at each load.
TEST_F(HostTest, EmbeddedFilesAreSentCompressedAndCachedByKind) {
  start();
  std::string script;
  for (const auto& p : embedded_paths())
    if (p.starts_with("/assets/") && p.ends_with(".js")) script = p;
  struct Case {
    std::string path, accept;
    bool gzip;
    std::string cache;
  };
  std::vector<Case> cases = {
      {"/", "gzip, deflate, br", true, "no-cache"},
      {"/index.html", "", false, "no-cache"},
      {"/index.html", "deflate, gzip;q=0", false, "no-cache"},
  };
  if (!script.empty()) {
    cases.push_back({script, "gzip", true, "public, max-age=31536000, immutable"});
    cases.push_back({script, "identity", false, "public, max-age=31536000, immutable"});
  }
  for (const auto& c : cases) {
    auto res = fetch(c.path, c.accept);
    const std::string what = c.path + " [" + c.accept + "]";
    ASSERT_EQ(res.result_int(), 200) << what;
    EXPECT_EQ(res[http::field::cache_control], c.cache) << what;
    EXPECT_EQ(res[http::field::content_encoding], c.gzip ? "gzip" : "") << what;
    EXPECT_EQ(res[http::field::vary], "Accept-Encoding") << what;
    const std::string body = c.gzip ? gunzip(res.body()) : res.body();
    EXPECT_EQ(body, find_embedded(c.path)->content) << what;
  }
}

}  // namespace
