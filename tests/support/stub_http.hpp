#pragma once
// A local stand-in HTTP server for tests of code that talks to outside services (Boost.Beast).
//
//   vz::test::StubServer server;                                     // 127.0.0.1, random free port
//   server.reply(vz::test::StubReply::json(200, R"({"choices":[]})"));  // every request gets this
//   server.set_handler([](const vz::test::StubRequest& r) {          // or decide per request
//     return r.target == "/v1/models" ? StubReply::json(200, "{...}") : StubReply::json(404, "{}");
//   });
//   ... point the client at server.url() + "/v1" ...
//   auto log = server.requests();                                     // method, target, headers in order, body
//
// Replies: a status, headers, and a body made of pieces. One piece goes out with Content-Length; several
// pieces (or `chunked`) go out with chunked transfer encoding, each piece written to the socket on its own
// (so a client sees them in separate reads), `chunk_delay` before each piece after the first. `head_delay`
// waits before anything is written (time-outs). `cut` closes the connection after the pieces without
// ending the body (a broken stream). Every answer carries "Connection: close".
// Destroying the server stops it, wakes any delay and closes every open connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::test {

struct StubRequest {
  std::string method;
  std::string target;                                       // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers; // in the order received
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  std::vector<std::string> header_names() const;
};

struct StubReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> pieces;
  bool chunked = false;
  bool cut = false;
  std::chrono::milliseconds head_delay{0};
  std::chrono::milliseconds chunk_delay{0};

  static StubReply json(unsigned status, std::string body);
  static StubReply text(unsigned status, std::string body, std::string content_type = "text/plain");
  static StubReply event_stream(std::vector<std::string> pieces);   // text/event-stream, chunked
  static StubReply ndjson(std::vector<std::string> pieces);         // application/x-ndjson, chunked
  StubReply& with_header(std::string name, std::string value);
};

class StubServer {
 public:
  StubServer();
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:<port>"

  void set_handler(std::function<StubReply(const StubRequest&)> handler);
  void reply(StubReply r);  // the same reply for every request

  std::vector<StubRequest> requests() const;
  std::size_t request_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens (bound once, then released).
std::uint16_t closed_loopback_port();

}  // namespace vz::test
