/*
 * Runs HttpClient against small servers on the loopback interface, so that a test can check both
 * what the client returns and what reached the other side. Address rules are checked first through
 * check_url, then whole exchanges through send and stream, with failures told apart by kind,
 * message and whether the response head had arrived. A stub gets its reply before the client
 * sends, and its request log serves as evidence afterwards. The cancel tests need a request that
 * stays pending, so they use a raw socket service that reads without answering, while a second
 * thread cancels the blocked send.
 */
#include "core/net/http_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/support/patience.hpp"
#include "tests/support/stub_http.hpp"

namespace {

using vz::net::HttpClient;
using vz::net::HttpErrorKind;
using vz::net::HttpRequest;
using vz::test::StubReply;
using vz::test::StubServer;

// The stand-ins answer at once: the default time-out is only a ceiling for a loaded machine.
std::uint64_t answer_ceiling_ms() { return static_cast<std::uint64_t>(vz::test::patience(std::chrono::seconds(5)).count()); }

// Loopback http is allowed by default because the stub servers speak plain http; a test of the
// refusal must pass false. The body limit of 1 << 20 is 1,048,576 bytes, well above the replies
// used here except where a test lowers it.
HttpClient make_client(bool loopback = true, std::uint64_t timeout_ms = answer_ceiling_ms(), std::size_t max_body = 1 << 20) {
  auto c = HttpClient::create({.timeout_ms = timeout_ms, .max_body_bytes = max_body, .allow_loopback_http = loopback});
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

struct UrlCase {
  const char* url;
  bool loopback_allowed;
  bool accepted;
};

TEST(HttpClientAddresses, OnlyHttpsOrExplicitLoopbackHttp) {
  const UrlCase cases[] = {
      {"https://api.openai.com/v1", false, true},
      {"HTTPS://api.openai.com/v1", false, true},
      {"http://api.openai.com/v1", false, false},
      {"http://api.openai.com/v1", true, false},         // plain http never leaves the machine
      {"http://127.0.0.1:11434", false, false},          // loopback http needs the explicit allowance
      {"http://127.0.0.1:11434", true, true},
      {"http://127.1.2.3:8080/x", true, true},
      {"http://localhost:11434", true, true},
      {"http://[::1]:11434", true, true},
      {"http://127.0.0.1.example.com/", true, false},    // looks like loopback, is not
      {"http://127.0.0.1@example.com/", true, false},    // user-info trick: the host is example.com
      {"http://10.0.0.1:11434", true, false},
      {"ftp://127.0.0.1/", true, false},
      {"file:///etc/passwd", true, false},
      {"not a url", true, false},
  };
  for (const auto& c : cases) {
    auto r = HttpClient::check_url(c.url, c.loopback_allowed);
    EXPECT_EQ(r.has_value(), c.accepted) << c.url << " loopback=" << c.loopback_allowed;
  }
}

// A refusal says why: another protocol is named as such, however well formed the address.
TEST(HttpClientAddresses, ARefusalNamesItsTrueReason) {
  // Loopback is allowed in all of these, so a missing allowance cannot be the reason. The protocol
  // is reported in lower case even when given as FTP, and the host without the path.
  const std::pair<const char*, const char*> cases[] = {
      {"file:///etc/passwd", "protocole file refusé (https requis)"},
      {"file://autre-poste/partage/banque.zip", "protocole file refusé (https requis)"},
      {"FTP://127.0.0.1/banque.zip", "protocole ftp refusé (https requis)"},
      {"http://10.0.0.1/banque.zip", "http simple refusé pour l'hôte 10.0.0.1 (https requis)"},
      {"pas une adresse", "adresse mal formée"},
  };
  for (const auto& [url, reason] : cases) {
    auto r = HttpClient::check_url(url, true);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), reason) << url;
  }
}

TEST(HttpClientAddresses, RefusedAddressSendsNothing) {
  StubServer server;
  // A usable reply is set even though no request is expected: a client that did send would get a
  // 200 and fail the test plainly.
  server.reply(StubReply::json(200, "{}"));
  auto client = make_client(/*loopback=*/false);
  auto r = client.send({.url = server.url() + "/x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Refused);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, SendsHeadersInOrderAndReadsStatusHeadersBody) {
  StubServer server;
  server.reply(StubReply::json(201, R"({"ok":true})").with_header("Retry-After", "3"));
  auto client = make_client();
  HttpRequest req{.method = "POST", .url = server.url() + "/v1/chat?x=1"};
  req.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}, {"x-empty", ""}};
  req.body = R"({"a":"é"})";
  auto r = client.send(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ok":true})");
  // The header was set as Retry-After, so this also checks that lookup ignores case.
  EXPECT_EQ(r->header("retry-after"), "3");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/v1/chat?x=1");
  EXPECT_EQ(log[0].body, R"({"a":"é"})");
  EXPECT_EQ(log[0].header("x-empty"), "");  // an empty value is sent, not dropped
  // A client adds headers of its own, such as Host, so the log is narrowed to the three given here
  // before their order is compared.
  std::vector<std::string> ours;
  for (const auto& n : log[0].header_names())
    if (n == "Authorization" || n == "Content-Type" || n == "x-empty") ours.push_back(n);
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Content-Type", "x-empty"}));
  // With Expect: 100-continue a client may hold back the body until the server replies, which
  // would delay a POST to a server that ignores the header.
  EXPECT_FALSE(log[0].header("Expect"));
}

TEST(HttpClient, RedirectsAreNotFollowed) {
  StubServer other;
  other.reply(StubReply::json(200, "{}"));
  StubServer server;
  // The redirect points to a second working stub, so following it would show up as a request there
  // and not as a failed connection. The 302 itself is an ordinary result, left to the caller to
  // judge.
  server.reply(StubReply::text(302, "").with_header("Location", other.url() + "/steal"));
  auto client = make_client();
  auto r = client.send({.url = server.url() + "/v1/models", .headers = {{"x-api-key", "secret"}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(other.request_count(), 0u);
}

TEST(HttpClient, HeaderValueWithLineBreakIsRefused) {
  StubServer server;
  server.reply(StubReply::json(200, "{}"));
  auto client = make_client();
  // A line break would end this header and turn the rest into a second one, X-Injected, so the
  // request is refused before anything is sent.
  auto r = client.send({.url = server.url(), .headers = {{"Authorization", "Bearer k\r\nX-Injected: 1"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Refused);
  EXPECT_EQ(r.error().message.find("Bearer"), std::string::npos);  // the value is not echoed
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, FailureKinds) {
  {
    auto client = make_client();
    // With nothing listening on the port, the connection is refused at once, which gives Connect
    // and not Timeout.
    auto r = client.send({.url = "http://127.0.0.1:" + std::to_string(vz::test::closed_loopback_port()) + "/"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::Connect);
    EXPECT_EQ(r.error().message, "serveur injoignable (connexion refusée)");  // French, as the teacher reads it
  }
  {
    StubServer server;
    StubReply slow = StubReply::json(200, "{}");
    // The head comes after 2000 ms: beyond the request's 200 ms but within the client's 5000 ms,
    // so a time-out here proves which of the two limits applied.
    slow.head_delay = std::chrono::milliseconds(2000);
    server.reply(slow);
    auto client = make_client(true, 5000);
    auto r = client.send({.url = server.url(), .timeout_ms = 200});  // the request's time-out wins
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::Timeout);
    // The 200 ms are shown in seconds with a decimal comma.
    EXPECT_EQ(r.error().message, "délai dépassé : pas de réponse complète en 0,2 s");
    EXPECT_FALSE(r.error().head_received);
  }
  {
    StubServer server;
    // 5000 bytes against the limit of 1000 set on the client below.
    server.reply(StubReply::json(200, std::string(5000, 'x')));
    auto client = make_client(true, 5000, 1000);
    auto r = client.send({.url = server.url()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::TooLarge);
    EXPECT_EQ(r.error().message, "réponse de plus de 1000 octets");
  }
  {
    StubServer server;
    StubReply cut = StubReply::event_stream({"data: a\n", "data: b\n"});
    // The reply breaks off after its head, so the error is Transfer with head_received true,
    // unlike the slow head above, where nothing had arrived.
    cut.cut = true;
    server.reply(cut);
    auto client = make_client();
    auto r = client.send({.url = server.url()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::Transfer);
    EXPECT_TRUE(r.error().head_received);
  }
}

TEST(HttpClient, BodyDecodedByCharset) {
  StubServer server;
  server.reply(StubReply::text(200, "caf\xE9", "text/plain; charset=ISO-8859-1"));
  auto client = make_client();
  auto r = client.send({.url = server.url()});
  ASSERT_TRUE(r);
  // The byte E9 is é in ISO-8859-1 and becomes the two bytes C3 A9, so callers receive UTF-8
  // whatever charset the server declared.
  EXPECT_EQ(r->body, "caf\xC3\xA9");
  EXPECT_EQ(vz::net::decode_body("a\xFF", ""), "a\xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
  // An unknown charset is not an error; this plain ASCII text comes through unchanged.
  EXPECT_EQ(vz::net::decode_body("ok", "text/plain; charset=no-such-set"), "ok");
}

TEST(HttpClient, StreamHandsOverChunksAndStopsOnRequest) {
  StubServer server;
  StubReply r = StubReply::event_stream({"one\n", "two\n", "three\n"});
  // The pause keeps the chunks apart. If "three" came in together with "two", it would already be
  // in the text when the callback stops the stream.
  r.chunk_delay = std::chrono::milliseconds(30);
  server.reply(r);
  auto client = make_client();
  int head_status = 0;
  std::string got;
  auto res = client.stream(
      {.url = server.url()}, [&](const vz::net::ResponseHead& h) { head_status = h.status; },
      [&](std::string_view bytes) {
        got.append(bytes);
        // Returning false ends the stream. The search covers all the text so far, because a word
        // may be split between two calls.
        return got.find("two") == std::string::npos;
      });
  // A stop asked for by the callback counts as success, not as a cancelled or broken transfer.
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(head_status, 200);
  EXPECT_EQ(got, "one\ntwo\n");  // stopped: "three" never read
}

TEST(HttpClient, StreamTimeoutAfterHeadIsMarked) {
  StubServer server;
  StubReply r = StubReply::event_stream({"one\n", "two\n"});
  // The 2000 ms between chunks outlast the client's 300 ms, so the time-out strikes once the head
  // is in. head_received then lets a caller tell this from a server that did not respond at all.
  r.chunk_delay = std::chrono::milliseconds(2000);
  server.reply(r);
  auto client = make_client(true, 300);
  auto res = client.stream({.url = server.url()}, [](const vz::net::ResponseHead&) {},
                           [](std::string_view) { return true; });
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpErrorKind::Timeout);
  EXPECT_TRUE(res.error().head_received);
}

}  // namespace

// ---- cancel ------------------------------------------------------------------------------------

namespace {

// A service that takes the request and never answers; it tells when the client closed the
// connection (what a chat service sees of a request abandoned by "Arrêter").
struct SilentService {
  int listener = -1;
  std::uint16_t port = 0;
  // Set once, on whichever path the worker leaves. True means that a whole request head came in
  // before the connection ended; false means that the wait ran out or failed.
  std::promise<bool> closed_by_client;
  // Atomic because the worker writes it while the cancelling thread and the test read it.
  std::atomic<bool> received{false};  // the whole request head has arrived
  std::thread worker;

  SilentService() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port stays 0 and the system picks a free one; getsockname reads back the
    // choice. Tests running side by side then do not compete for a fixed port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    ::listen(listener, 4);
    // Started last, once the socket listens and the port is known. It works on this object's
    // members, so the destructor has to join it before they go.
    worker = std::thread([this] {
      pollfd p{listener, POLLIN, 0};
      const int wait_ms = static_cast<int>(vz::test::patience(std::chrono::seconds(10)).count());
      // Anything but 1 is a time-out or an error. The promise is still set, so a test waiting on
      // it gets an answer.
      if (::poll(&p, 1, wait_ms) != 1) return closed_by_client.set_value(false);
      int fd = ::accept(listener, nullptr, nullptr);
      std::string got;
      char buf[4096];
      // The request, then silence until the client goes (or the test's patience runs out).
      for (;;) {
        // Polling before each read bounds the wait, which keeps the join in the destructor from
        // hanging if the client holds the connection open.
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, wait_ms) != 1) {
          ::close(fd);
          return closed_by_client.set_value(false);
        }
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        // Zero means that the client closed its side, negative that the connection failed. Either
        // way it is over, and the blank line ending an HTTP head decides whether a full request
        // had come first.
        if (r <= 0) {
          ::close(fd);
          return closed_by_client.set_value(got.find("\r\n\r\n") != std::string::npos);
        }
        got.append(buf, static_cast<std::size_t>(r));
        // The end of the head is sought in all the bytes received so far, as it may be split
        // between two reads.
        if (got.find("\r\n\r\n") != std::string::npos) received = true;
      }
    });
  }
  ~SilentService() {
    // Joined before the listener is closed, because the worker may still be polling or accepting
    // on it.
    if (worker.joinable()) worker.join();
    ::close(listener);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/api/chat"; }
};

}  // namespace

// A request cancelled while the service holds it ends as cancelled, not at its time-out, and its
// connection is closed.
TEST(HttpClientCancel, EndsAWaitingRequestAtOnceAndClosesItsConnection) {
  SilentService service;
  auto closed = service.closed_by_client.get_future();
  // A minute is far longer than the waits of about ten seconds used elsewhere in this test, so the
  // request's own time-out cannot pass for a cancel.
  HttpClient client = make_client(true, static_cast<std::uint64_t>(vz::test::patience(std::chrono::seconds(60)).count()));
  auto cancel = std::make_shared<vz::net::Cancel>();
  HttpRequest req = HttpRequest::post(service.url(), {{"Content-Type", "application/json"}}, "{}");
  req.cancel = cancel;
  // send blocks the test's thread until the request ends, so the cancel has to come from another
  // one. Both hold the same Cancel object through the shared pointer.
  std::thread stopper([&service, cancel] {
    // Once the service holds the request: the client is waiting for an answer.
    vz::test::eventually([&] { return service.received.load(); }, std::chrono::seconds(10));
    // Cancels even when the wait above gave up, so that send returns; the check on received then
    // reports the real cause.
    cancel->cancel();
  });
  auto res = client.send(req);
  // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_TRUE(service.received.load()) << "the service never got the request";
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpErrorKind::Cancelled) << "ended by its time-out, not by the cancel";
  EXPECT_EQ(res.error().message, "requête annulée");
  // A bounded wait, so a connection that stays open is reported as a failure and does not block in
  // get().
  ASSERT_EQ(closed.wait_for(vz::test::patience(std::chrono::seconds(10))), std::future_status::ready);
  EXPECT_TRUE(closed.get()) << "the service got the request, then saw its connection closed";
}

TEST(HttpClientCancel, AnAlreadyStoppedRequestIsNotSent) {
  StubServer server;
  server.reply(StubReply::json(200, "{}"));
  auto cancel = std::make_shared<vz::net::Cancel>();
  // Set before send, so the client has to look at the switch before it connects; the empty log
  // below confirms it.
  cancel->cancel();
  HttpRequest req = HttpRequest::get(server.url() + "/x");
  req.cancel = cancel;
  auto res = make_client().send(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpErrorKind::Cancelled);
  EXPECT_EQ(server.request_count(), 0u);
  // A switch that is never set changes nothing.
  HttpRequest ok = HttpRequest::get(server.url() + "/x");
  ok.cancel = std::make_shared<vz::net::Cancel>();
  auto r = make_client().send(ok);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
}
