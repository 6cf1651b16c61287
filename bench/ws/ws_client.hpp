#pragma once
// A blocking WebSocket client on loopback for the benchmarks of both servers: connected with
// TCP_NODELAY, as browsers and the Node WebSocket client are, its handshake request decorated by the
// caller (the remote control's token, the page bridge's origin); and a free port to start a server on.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vz::bench {

namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

struct WsClient {
  boost::asio::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  boost::beast::flat_buffer buf;

  WsClient(std::uint16_t port, const std::string& host, const std::string& target,
           const std::function<void(websocket::request_type&)>& decorate) {
    ws.next_layer().connect({boost::asio::ip::address_v4::loopback(), port});
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.set_option(websocket::stream_base::decorator(decorate));
    ws.handshake(host, target);
    ws.text(true);
  }
  // The remote control's client: its token in the handshake.
  WsClient(std::uint16_t port, const std::string& token)
      : WsClient(port, "127.0.0.1", "/", [token](websocket::request_type& r) {
          r.set(boost::beast::http::field::authorization, "Bearer " + token);
        }) {}

  // Reads the next message (left in `buf`) and answers its size.
  std::size_t read() {
    buf.consume(buf.size());
    ws.read(buf);
    return buf.size();
  }
};

// A loopback port free at the time of asking (for a server the benchmark starts).
inline std::uint16_t free_port() {
  boost::asio::io_context ioc;
  tcp::acceptor a(ioc, {boost::asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

}  // namespace vz::bench
