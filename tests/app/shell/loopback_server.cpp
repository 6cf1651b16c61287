/*
 * Answers HTTP requests with fixed responses from one background thread, one connection at a time
 * and one request per connection. Tests register answers and read hit counts from their own
 * thread, so a mutex guards both maps and the stop flag. Destruction sets the flag before
 * connecting to the server itself, which releases the blocking accept so that the thread can be
 * joined.
 */
#include "tests/app/shell/loopback_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vz::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct LoopbackServer::Impl {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which url() reads back. The acceptor already listens
  // before the thread starts, so early clients queue.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::mutex m;
  std::map<std::string, Answer> answers;
  std::map<std::string, int> hits;
  std::thread thread;
  bool stopping = false;

  void serve() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket s(io);
      acceptor.accept(s, ec);
      if (ec) return;
      {
        std::lock_guard lock(m);
        // Must come before the read: the destructor's connection sends nothing and stays open
        // during the join, so reading from it would block.
        if (stopping) return;
      }
      boost::beast::flat_buffer buf;
      http::request<http::string_body> req;
      http::read(s, buf, req, ec);
      if (ec) continue;
      std::string path(req.target());
      Answer a{404, "missing", {}};
      {
        std::lock_guard lock(m);
        // Unknown paths are counted too, and the query string is part of the key: "/a?x=1" and
        // "/a" are separate entries.
        ++hits[path];
        if (auto it = answers.find(path); it != answers.end()) a = it->second;
      }
      http::response<http::string_body> res{static_cast<http::status>(a.status), req.version()};
      res.set(http::field::content_type, "application/octet-stream");
      if (!a.location.empty()) res.set(http::field::location, a.location);
      res.body() = a.body;
      res.keep_alive(false);
      res.prepare_payload();
      http::write(s, res, ec);
      s.shutdown(tcp::socket::shutdown_both, ec);
    }
  }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([this] { impl_->serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(impl_->m);
    impl_->stopping = true;
  }
  // Wake the blocking accept with one connection of our own.
  boost::system::error_code ec;
  tcp::socket s(impl_->io);
  s.connect(impl_->acceptor.local_endpoint(), ec);
  impl_->thread.join();
}

void LoopbackServer::set(const std::string& path, Answer a) {
  std::lock_guard lock(impl_->m);
  impl_->answers[path] = std::move(a);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + path;
}

int LoopbackServer::hits(const std::string& path) {
  std::lock_guard lock(impl_->m);
  return impl_->hits[path];
}

}  // namespace vz::test
