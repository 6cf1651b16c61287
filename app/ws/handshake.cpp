// The opening request of a connection: read, checked (origin, host), its token read, then the
// WebSocket handshake answered and the connection run.
#include "app/ws/connection.hpp"
#include "app/ws/protocol.hpp"
#include "app/ws/runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace vz::ws::detail {

using asio::awaitable;
using asio::use_awaitable;

namespace {

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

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
    if (name.find(':', colon + 1) != std::string_view::npos) return false;
    name = name.substr(0, colon);
  }
  auto n = lower_ascii(name);
  return n == "127.0.0.1" || n == "localhost" || n == "[::1]";
}

// The token a client gives in its opening request: "Authorization: Bearer <token>" or the query
// parameter `token`.
std::optional<std::string> handshake_token(const OpeningRequest& req) {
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

awaitable<void> refuse(beast::tcp_stream& stream, const OpeningRequest& req) {
  http::response<http::string_body> res{http::status::forbidden, req.version()};
  res.set(http::field::connection, "close");
  res.set(http::field::content_type, "text/plain");
  res.body() = "Forbidden";
  res.prepare_payload();
  boost::system::error_code ec;
  co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

awaitable<void> accept_connection(tcp::socket socket, std::string peer, std::uint64_t serial,
                                  std::shared_ptr<SilentSocket> silent, std::shared_ptr<WsServerHandle> h) {
  auto& rt = *h->runtime;
  auto fail = [&](const std::string& text) {
    server_log()->error("WS: handshake failed for {}: {}", peer, text);
    --h->active_connections;
  };
  if (silent->closed) {  // room was made before its turn came: already out of the queue
    boost::system::error_code ignored;
    socket.close(ignored);
    fail("closed to make room");
    co_return;
  }
  const auto accepted = std::chrono::steady_clock::now();
  beast::tcp_stream stream(std::move(socket));
  stream.expires_after(h->options.handshake_timeout);
  // Until its opening request has come, the socket counts among the connections without the token:
  // making room closes the oldest silent socket, on this strand.
  silent->socket = &stream.socket();
  struct Unlist {
    std::shared_ptr<SilentSocket> s;
    ~Unlist() { s->socket = nullptr; }
  } unlist{silent};
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(8 * 1024);
  boost::system::error_code ec;
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    rt.connections.stop_waiting(serial);
    fail(ec.message());
    co_return;
  }
  auto req = parser.release();
  if (req.count(http::field::origin)) {
    std::string origin(req[http::field::origin]);
    const auto& allowed = h->options.allowed_origins;
    if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
      co_await refuse(stream, req);
      rt.connections.stop_waiting(serial);
      fail("origin not allowed: " + origin);
      co_return;
    }
  }
  if (!loopback_host(sv(req[http::field::host]))) {
    co_await refuse(stream, req);
    rt.connections.stop_waiting(serial);
    fail("host not allowed: " + std::string(req[http::field::host]));
    co_return;
  }
  bool authenticated = false;
  if (auto t = handshake_token(req)) authenticated = token_matches(*t, h->token);

  stream.expires_never();
  silent->socket = nullptr;
  if (authenticated) rt.connections.stop_waiting(serial);
  WsStream ws(std::move(stream));
  ws.set_option(websocket::stream_base::timeout{h->options.handshake_timeout, websocket::stream_base::none(), false});
  ws.read_message_max(h->options.max_message_bytes);
  auto conn = std::make_shared<Connection>(std::move(ws), h, serial, authenticated, accepted);
  // Counted among the connections without the token before its handshake is answered, so that the
  // next newcomer already sees it.
  if (!authenticated) rt.connections.add_waiting(serial, conn);
  // A client that gave the token receives every text published once its handshake is answered.
  if (auto err = co_await conn->accept(req)) {
    rt.connections.stop_waiting(serial);
    fail(*err);
    co_return;
  }
  if (rt.stopping) {
    rt.connections.stop_waiting(serial);
    --h->active_connections;
    co_return;
  }
  rt.connections.add_running(serial, conn);
  co_await conn->run();
}

}  // namespace vz::ws::detail
