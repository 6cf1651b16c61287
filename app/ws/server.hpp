#pragma once
// The WebSocket remote control server: loopback only, first free port of a short list, an access
// token written for local tools, one thread `ws-server` with a runtime of two I/O workers, and a
// pool of method threads on which the methods run.
//
//   auto handle = vz::ws::start_ws_server(app);          // setup step; error text on failure
//   if (handle) app.state().manage(*handle);             // read by ws_get_status / ws_get_token
//   vz::ws::stop_ws_server(**handle);                    // tests; the program lets it run to its end
//
// Its roles, one file each: listener.cpp (port, thread, accept loop, stop), handshake.cpp (the opening
// request), authentication.cpp (the token file, the token deadline), connection.cpp (a connection's
// loop), relay.cpp ("ui." requests), connection_table.cpp (the queue of connections without the token).
#include "app/base/app_handle.hpp"
#include "app/ws/broadcast_queue.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vz::dispatch {
class Registry;
}

namespace vz::ws {

// A working folder with this last component is the program's source folder of a development
// checkout: the token then goes beside it, into the checkout's own .zrgen.
inline constexpr std::string_view kDevSourceFolder = "app";

struct ServerOptions {
  std::vector<std::uint16_t> ports = {9876, 9877, 9878};
  // The folder whose .zrgen/remote receives the token file; by default the process's working
  // folder (or its parent when it is the development source folder).
  std::optional<std::filesystem::path> working_folder;
  std::chrono::milliseconds relay_timeout{10000};
  std::chrono::milliseconds handshake_timeout{10000};
  // A connection that has not presented a valid token this long after it was accepted is closed.
  std::chrono::milliseconds auth_timeout{10000};
  // Threads that run the methods (never the two I/O threads, so a slow method stalls no handshake).
  unsigned method_threads = 4;
  std::size_t max_connections = 64;
  std::size_t max_message_bytes = 16 * 1024 * 1024;
  // Origins allowed in a handshake that sends one (local tools send none).
  std::vector<std::string> allowed_origins = {"vizaravu://localhost"};
  std::size_t queue_capacity = BroadcastQueue::kDefaultCapacity;
  // The operation table whose methods are served: the program's (dispatch::global_registry()) when
  // none is given. It lives as long as the server.
  const dispatch::Registry* operations = nullptr;
};

class RelaySlot;
namespace detail {
struct Runtime;
}

// The server's shared state (managed state of the application while the server runs).
struct WsServerHandle {
  std::string token;
  std::shared_ptr<BroadcastQueue> broadcast_tx;
  std::atomic<std::uint64_t> active_connections{0};
  // Relayed requests waiting for a user-interface answer, by published relay identifier.
  std::mutex pending_mutex;
  std::unordered_map<std::string, std::shared_ptr<RelaySlot>> pending_ui_requests;
  std::uint16_t port = 0;
  ServerOptions options;
  std::shared_ptr<detail::Runtime> runtime;
};

struct WsStatus {
  bool enabled = true;
  std::uint16_t port = 0;
  std::uint64_t active_connections = 0;
};
WsStatus ws_status(const WsServerHandle& h);
// {"enabled", "port", "active_connections"} in this order.
nlohmann::ordered_json to_json(const WsStatus& s);

// <base>/.zrgen/remote/auth-token, base being the working folder or, when its last component is
// kDevSourceFolder, its parent.
std::filesystem::path token_file_path(const std::filesystem::path& working_folder);
// Writes the token (36 characters, no line end) readable by the current user only; the folder
// `remote` is made private too. The working folder defaults to the process's.
std::expected<std::filesystem::path, std::string> write_token_file(
    std::string_view token, const std::optional<std::filesystem::path>& working_folder = std::nullopt);

std::expected<std::shared_ptr<WsServerHandle>, std::string> start_ws_server(base::AppHandle& app,
                                                                            ServerOptions options = {});
// Closes the listener and every connection, ends the thread and waits for it.
void stop_ws_server(WsServerHandle& handle);

}  // namespace vz::ws
