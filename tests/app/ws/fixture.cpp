/*
 * Runs the server in the test process on a loopback port, records what it logs and hands out
 * clients connected to it. start() has to succeed first: it fills `handle`, which the client
 * makers, call() and wait_active() dereference without a check. TearDown stops the server before
 * it drains the app.
 */
#include "tests/app/ws/fixture.hpp"

#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"
#include "core/util/log.hpp"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <thread>

void vz_register_workspace(vz::dispatch::Registry&);

namespace vz::test {

HeldPort::HeldPort() {
  using boost::asio::ip::tcp;
  // Port 0 lets the system choose an unused port; the number is known only after bind, so it is
  // read back from the acceptor.
  tcp::endpoint ep(boost::asio::ip::address_v4::loopback(), 0);
  acceptor_.open(ep.protocol());
  acceptor_.bind(ep);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
}

std::uint16_t free_port() {
  // Closed again on return, which lets the server bind the number; nothing reserves it in between.
  HeldPort p;
  return p.port();
}

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> lines;
  // base_sink already serialises sink_it_ with a mutex of its own, but a protected one; this one
  // lets LogCapture read the lines while server threads log.
  mutable std::mutex lines_mutex;
  std::condition_variable cv;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(lines_mutex);
    // The payload is a view valid only during this call, so it is copied. It is the bare message,
    // without time or level, which is what has() compares.
    lines.emplace_back(msg.payload.data(), msg.payload.size());
    cv.notify_all();
  }
  void flush_() override {}
};

namespace {
const char* kTargets[] = {"va_vodaze::ws::server", "va_vodaze::ws::handler"};
}

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  for (auto* t : kTargets) util::logger(t)->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  for (auto* t : kTargets) {
    auto& sinks = util::logger(t)->sinks();
    // The loggers share ownership of the sink; left in, it would go on collecting after the
    // capture has ended.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(sink_->lines_mutex);
  return sink_->lines;
}

bool LogCapture::has(const std::string& line) const {
  auto l = lines();
  return std::find(l.begin(), l.end(), line) != l.end();
}

bool LogCapture::has_prefix(const std::string& prefix) const {
  for (const auto& l : lines())
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

bool LogCapture::wait_prefix(const std::string& prefix, std::chrono::milliseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + patience(timeout);
  while (std::chrono::steady_clock::now() < until) {
    if (has_prefix(prefix)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string request(const std::string& id, const std::string& cmd, const nlohmann::json& args,
                    const std::string& token) {
  return nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}, {"token", token}}.dump();
}

dispatch::Registry workspace_operations() {
  dispatch::Registry table;
  vz_register_workspace(table);
  return table;
}

void WsServerTest::start(ws::ServerOptions options) {
  // Ports equal to the default list count as not given; any other list is kept.
  if (options.ports == ws::ServerOptions{}.ports) options.ports = {free_port()};
  if (!options.working_folder) options.working_folder = dir.path();
  // A pointer to the fixture's own table, which is how a test can add a method after start().
  if (!options.operations) options.operations = &operations;
  auto h = ws::start_ws_server(app, options);
  // On failure this returns from start() only: the test body goes on with a null handle.
  ASSERT_TRUE(h.has_value()) << h.error();
  handle = *h;
  app.state().manage(handle);  // as the setup step does
}

void WsServerTest::stop() {
  if (handle) ws::stop_ws_server(*handle);
}

void WsServerTest::TearDown() {
  stop();
  app.drain();
}

std::unique_ptr<WsClient> WsServerTest::authed_client() {
  WsClient::Options o;
  o.headers.push_back({"Authorization", "Bearer " + handle->token});
  auto c = WsClient::connect(port(), o);
  EXPECT_TRUE(c.has_value()) << c.error();
  return c ? std::move(*c) : nullptr;
}

std::unique_ptr<WsClient> WsServerTest::plain_client() {
  auto c = WsClient::connect(port());
  EXPECT_TRUE(c.has_value()) << c.error();
  return c ? std::move(*c) : nullptr;
}

nlohmann::json WsServerTest::call(WsClient& c, const std::string& id, const std::string& cmd,
                                  const nlohmann::json& args) {
  c.send(request(id, cmd, args, handle->token));
  // Takes the first text with a status, whatever its id, so no other request may be outstanding on
  // this client.
  for (;;) {
    auto r = c.recv();
    if (!r) return nullptr;
    auto msg = nlohmann::json::parse(*r);
    if (msg.contains("status")) return msg;  // skips the broadcast texts in between
  }
}

bool WsServerTest::wait_active(std::uint64_t n, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + patience(timeout);
  while (std::chrono::steady_clock::now() < until) {
    if (handle->active_connections.load() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for a count reached during the final sleep.
  return handle->active_connections.load() == n;
}

}  // namespace vz::test
