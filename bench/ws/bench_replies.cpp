// Replies as a client on loopback receives them, on both servers: the browser host's page bridge and
// the remote control. A stand-in command does 1 ms of work and answers a text of the asked size; the
// figure is the time the client waited beyond that work.
//   one at a time: replies of 1 KB, 5 KB and 60 KB, 200 round trips each (median and worst);
//   ten at once:   10 calls of 5 KB replies sent together, answered one after the other (the work of
//                  the calls before a reply counts as its work), 50 rounds (worst reply).
// Target: every reply within 15 ms of its work. The client sets TCP_NODELAY, as browsers and the
// Node WebSocket client do; a server that does not waits for the client's delayed acknowledgement
// (about 40 ms) on every reply written in more than one piece.
//   bench_replies [round trips per size (default 200)]
#include "app/base/app_handle.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/browser_host.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/server.hpp"
#include "bench/ws/ws_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Client = vz::bench::WsClient;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kWork = std::chrono::milliseconds(1);
constexpr double kWorkMs = 1.0;
constexpr double kTargetMs = 15.0;

// The stand-in command's work: a busy millisecond, as a quick command spends it.
void work() {
  const auto until = Clock::now() + kWork;
  while (Clock::now() < until) {
  }
}

// One server as the benchmark drives it: a client and the request text asking for `bytes`.
struct Target {
  std::string name;
  std::function<std::unique_ptr<Client>()> connect;
  std::function<std::string(int id, std::size_t bytes)> request;
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::string fixed(double v) {
  char num[32];
  auto r = std::to_chars(num, num + sizeof num, v, std::chars_format::fixed, 2);
  return std::string(num, r.ptr);
}

bool report(const std::string& what, const std::vector<double>& beyond_work) {
  const double p99 = percentile(beyond_work, 0.99);
  const bool ok = p99 <= kTargetMs;
  std::string line = what + ": median " + fixed(percentile(beyond_work, 0.5)) + " ms, p99 " + fixed(p99) + " ms, worst " +
                     fixed(percentile(beyond_work, 1.0)) + " ms beyond the work (target: p99 <= " + fixed(kTargetMs) +
                     " ms) " + (ok ? "ok" : "MISSED") + "\n";
  std::fputs(line.c_str(), stdout);
  return ok;
}

bool measure(const Target& t, int rounds) {
  bool ok = true;
  auto client = t.connect();
  for (int i = 0; i < 20; ++i) {  // warm-up
    client->ws.write(asio::buffer(t.request(i, 1024)));
    client->read();
  }
  for (std::size_t bytes : {std::size_t{1024}, std::size_t{5 * 1024}, std::size_t{60 * 1024}}) {
    std::vector<double> beyond;
    for (int i = 0; i < rounds; ++i) {
      const std::string req = t.request(i, bytes);
      auto t0 = Clock::now();
      client->ws.write(asio::buffer(req));
      if (client->read() < bytes) std::abort();
      beyond.push_back(ms_since(t0) - kWorkMs);
    }
    ok &= report(t.name + ", reply of " + std::to_string(bytes / 1024) + " KB", beyond);
  }
  std::vector<double> beyond;
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> reqs;
    for (int k = 0; k < 10; ++k) reqs.push_back(t.request(round * 10 + k, 5 * 1024));
    auto t0 = Clock::now();
    for (const auto& r : reqs) client->ws.write(asio::buffer(r));
    for (int k = 0; k < 10; ++k) {
      client->read();
      beyond.push_back(ms_since(t0) - kWorkMs * (k + 1));
    }
  }
  ok &= report(t.name + ", 10 calls sent at once (5 KB replies)", beyond);
  return ok;
}

std::size_t asked_bytes(const nlohmann::json* args) {
  if (!args || !args->is_object() || !args->contains("bytes") || !(*args)["bytes"].is_number_unsigned()) return 16;
  return (*args)["bytes"].get<std::size_t>();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  auto dir = std::filesystem::temp_directory_path() / ("bench_replies_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vz::shared::set_active_root(dir);
  vz::base::AppHandle app(vz::base::AppHandle::Options{});
  bool ok = true;

  // The page bridge: the stand-in command runs on the serial worker, as synchronous commands do.
  {
    vz::shell::Bridge bridge{app, [](vz::dispatch::Call c, vz::base::AppHandle& a) {
                               if (c.name != "bench_reply") return false;
                               a.run_serial([c = std::move(c)] {
                                 work();
                                 c.resolve(vz::dispatch::Answer::success(std::string(asked_bytes(c.payload.json()), 'x')));
                               });
                               return true;
                             }};
    vz::shell::BrowserHost host(app, bridge);
    if (auto started = host.start(); !started) {
      std::fputs((started.error() + "\n").c_str(), stderr);
      return 1;
    }
    std::thread serving([&] { host.run(); });
    const std::string host_text = "127.0.0.1:" + std::to_string(host.port());
    Target t{"page bridge (browser host)",
             [&] {
               return std::make_unique<Client>(host.port(), host_text, "/bridge?s=" + host.secret(),
                                               [host_text](websocket::request_type& r) {
                                                 r.set(beast::http::field::origin, "http://" + host_text);
                                               });
             },
             [](int id, std::size_t bytes) {
               return R"({"id":)" + std::to_string(id) + R"(,"cmd":"bench_reply","args":{"bytes":)" +
                      std::to_string(bytes) + "}}";
             }};
    ok &= measure(t, rounds);
    host.stop();
    serving.join();
  }

  // The remote control: a method of its table, answered by the stand-in.
  {
    vz::dispatch::Registry table;
    table.add_method("cache_get", [](vz::dispatch::MethodCall& c) -> vz::dispatch::Outcome {
      work();
      return nlohmann::json(std::string(asked_bytes(&c.args()), 'x'));
    });
    auto h = vz::ws::start_ws_server(app, {.ports = {vz::bench::free_port()}, .working_folder = dir, .operations = &table});
    if (!h) {
      std::fputs((h.error() + "\n").c_str(), stderr);
      return 1;
    }
    auto& handle = **h;
    const std::string token = handle.token;
    Target t{"remote control",
             [&] { return std::make_unique<Client>(handle.port, token); },
             [token](int id, std::size_t bytes) {
               return R"({"id":")" + std::to_string(id) + R"(","cmd":"cache_get","args":{"bytes":)" +
                      std::to_string(bytes) + R"(},"token":")" + token + "\"}";
             }};
    ok &= measure(t, rounds);
    vz::ws::stop_ws_server(handle);
  }
  std::filesystem::remove_all(dir);
  std::fputs(ok ? "every figure within its target\n" : "some figures miss their target\n", stdout);
  return 0;
}
