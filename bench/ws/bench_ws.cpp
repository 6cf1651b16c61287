// Measures the remote control on loopback: requests per second and round-trip latency of
// get_zrgen_root with 1 and 8 clients, and the fan-out of broadcast events to 50 clients.
//   bench_ws [requests per client (default 20000)]
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/server.hpp"
#include "bench/ws/ws_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Declared by hand, at global scope; the signature has to match the definition, or the program
// does not link.
void vz_register_workspace(vz::dispatch::Registry&);

namespace asio = boost::asio;
using Client = vz::bench::WsClient;
using Clock = std::chrono::steady_clock;

namespace {

// Sorts the caller's vector in place, so the original order of the samples is lost. The rank is
// rounded down: for 1000 values and p = 0.99, 0.99 x 999 = 989.01 picks index 989. `p` has to lie
// between 0 and 1.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  return v[i];
}

void print(const char* name, double value, const char* unit) {
  char num[64];
  auto r = std::to_chars(num, num + sizeof num, value, std::chars_format::fixed, 1);
  std::string line = std::string(name) + ": " + std::string(num, r.ptr) + " " + unit + "\n";
  std::fputs(line.c_str(), stdout);
}

// Each client has its own thread and connection, and sends its next request only after the
// previous reply. All of them warm up, then wait at a common gate, so connecting and the first
// requests stay out of the figures.
void round_trips(std::uint16_t port, const std::string& token, int clients, int per_client) {
  // Sized before the threads start, so the references they take stay valid; each thread writes
  // only its own slot, which needs no lock.
  std::vector<std::vector<double>> lat(static_cast<std::size_t>(clients));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // `c` is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, c] {
      Client cl(port, token);
      std::string req = R"({"id":"b","cmd":"get_zrgen_root","args":null,"token":")" + token + "\"}";
      auto& mine = lat[static_cast<std::size_t>(c)];
      mine.reserve(static_cast<std::size_t>(per_client));
      for (int i = 0; i < 200; ++i) {  // warm-up
        cl.ws.write(asio::buffer(req));
        cl.read();
      }
      // Raised only after the warm-up: the main thread opens the gate once all the clients have
      // got this far.
      ++ready;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < per_client; ++i) {
        auto t0 = Clock::now();
        cl.ws.write(asio::buffer(req));
        cl.read();
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
  }
  while (ready < clients) std::this_thread::yield();
  // Taken before the gate opens, so no measured request falls outside the span.
  auto t0 = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::string prefix = "get_zrgen_root, " + std::to_string(clients) + " client(s)";
  // Throughput is the total over the wall time, not a sum of per-client rates: 8 clients with
  // 10000 requests each in 4 s give 20000 req/s.
  print((prefix + ", requests/s").c_str(), static_cast<double>(all.size()) / secs, "req/s");
  print((prefix + ", median round trip").c_str(), percentile(all, 0.5), "us");
  print((prefix + ", p99 round trip").c_str(), percentile(all, 0.99), "us");
}

// Two measures over the same connections: single events for latency, then bursts for throughput.
// The counters in `got` are never reset, so both phases wait for running totals.
void fan_out(vz::base::AppHandle& app, std::uint16_t port, const std::string& token, int clients, int events) {
  std::vector<std::unique_ptr<Client>> cls;
  // Held by pointer because a client contains an io_context, which can be neither copied nor moved
  // when the vector grows.
  for (int c = 0; c < clients; ++c) cls.push_back(std::make_unique<Client>(port, token));
  // Each client reads on its own thread; it counts the events it received.
  std::vector<std::atomic<int>> got(static_cast<std::size_t>(clients));
  std::vector<std::thread> readers;
  for (int c = 0; c < clients; ++c)
    readers.emplace_back([&, c] {
      // The loop has no other exit: read throws once the socket is shut down, and the exception
      // has to be caught here, since one leaving a thread ends the program.
      try {
        for (;;) {
          cls[static_cast<std::size_t>(c)]->read();
          // Counts messages without looking at their content, so the totals match the events only
          // while nothing else is sent to these clients.
          ++got[static_cast<std::size_t>(c)];
        }
      } catch (...) {
      }
    });
  auto all_have = [&](int n) {
    for (auto& g : got)
      if (g.load() < n) return false;
    return true;
  };
  // One event at a time: time until every client has it.
  std::vector<double> lat;
  // Starts at 1 because after event i each counter has to stand at i.
  for (int i = 1; i <= events; ++i) {
    auto t0 = Clock::now();
    vz::dispatch::broadcast_event(app, "bench", {{"n", i}});
    while (!all_have(i)) std::this_thread::yield();
    lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  // Bursts of 200 (within the queue's room): deliveries per second.
  int base = events;
  auto t0 = Clock::now();
  int bursts = 20;
  for (int b = 0; b < bursts; ++b) {
    for (int i = 0; i < 200; ++i) vz::dispatch::broadcast_event(app, "bench", {{"n", i}});
    // The total to wait for grows with each burst: with 1000 single events before, the first burst
    // ends at 1200 and the twentieth at 5000. Waiting here keeps at most one burst in flight.
    base += 200;
    while (!all_have(base)) std::this_thread::yield();
  }
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::string prefix = "broadcast to " + std::to_string(clients) + " clients";
  print((prefix + ", median event-to-all latency").c_str(), percentile(lat, 0.5), "us");
  print((prefix + ", p99 event-to-all latency").c_str(), percentile(lat, 0.99), "us");
  // One event counts once per client: 20 x 200 x 50 = 200000 deliveries over the time of all the
  // bursts.
  print((prefix + ", deliveries/s (bursts of 200)").c_str(), bursts * 200.0 * clients / secs, "msg/s");
  // Wakes the readers blocked in read; without it the joins below would wait forever. Errors are
  // ignored, as the connection may already be gone.
  for (auto& c : cls) {
    boost::beast::error_code ec;
    c->ws.next_layer().shutdown(vz::bench::tcp::socket::shutdown_both, ec);
  }
  for (auto& t : readers) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  int per_client = argc > 1 ? std::atoi(argv[1]) : 20000;
  auto dir = std::filesystem::temp_directory_path() / ("bench_ws_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vz::shared::set_active_root(dir);
  vz::base::AppHandle app(vz::base::AppHandle::Options{});
  {
    vz::dispatch::Registry commands;  // the workspace module's methods, as the program registers them
    vz_register_workspace(commands);
  }
  auto h = vz::ws::start_ws_server(app, {.ports = {vz::bench::free_port()}, .working_folder = dir});
  if (!h) {
    std::fputs((h.error() + "\n").c_str(), stderr);
    return 1;
  }
  // Refers to an object owned through `h`, which has to live until the server is stopped.
  auto& handle = **h;
  round_trips(handle.port, handle.token, 1, per_client);
  // Half as many requests per client, yet more in all: by default 8 x 10000 against 20000 for the
  // single client.
  round_trips(handle.port, handle.token, 8, per_client / 2);
  fan_out(app, handle.port, handle.token, 50, 1000);
  // Stopped before the folder is removed, since that folder is the server's working folder.
  vz::ws::stop_ws_server(handle);
  std::filesystem::remove_all(dir);
  return 0;
}
