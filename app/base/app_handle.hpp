#pragma once
// The application handle: what command operations reach of the running application.
// Managed state by type, events to every front end and internal listener, the resource
// folder, the asynchronous runtime and the serial worker of synchronous commands.
// Usable without any window (tests build one directly).
#include "app/base/serial_order.hpp"

#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace vz::base {

// One instance per type, registered once, living as long as the application.
class ManagedState {
 public:
  // Registers `value` as the instance of T. Returns false (and keeps the first) when T
  // already has one.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return map_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }
  // The instance of T, or nullptr when none is registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(std::type_index(typeid(T)));
    if (it == map_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

// Receives an event name and its payload. Called on the emitting thread.
using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload)>;

class AppHandle {
 public:
  struct Options {
    std::filesystem::path resource_dir;  // default models, pictures, our LaTeX packages
    unsigned async_threads = 4;          // the asynchronous runtime
  };
  explicit AppHandle(Options options);
  ~AppHandle();  // waits for running tasks
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  ManagedState& state() { return state_; }
  const std::filesystem::path& resource_dir() const { return options_.resource_dir; }

  // The active workspace root as the shell's own facilities see it (scoped file access,
  // preview files). The workspace layer installs its accessor; until then: ZRGEN_ROOT when
  // set, else `.zrgen` in the per-user application data folder ($XDG_DATA_HOME/vi-zaravu).
  void set_workspace_root_provider(std::function<std::filesystem::path()> provider);
  std::filesystem::path workspace_root() const;

  // Sends an event to every sink (front-end hosts, the WebSocket server, tests).
  // Safe from any thread.
  void emit(const std::string& event, const nlohmann::json& payload);
  // Adds a sink for one event name, or for every event when `event` is empty.
  int listen(const std::string& event, EventSink sink);
  void unlisten(int id);

  // Runs a task on the asynchronous runtime (asynchronous commands, previews, ...).
  void spawn(std::function<void()> task);
  // Runs a synchronous command's task in call order (SerialOrder): after every task posted before it,
  // except that a task which only reads runs beside the reads posted next to it.
  void run_serial(std::function<void()> task, Access access = Access::Writes);
  // Runs a task that mostly waits on the network (chat services, the maker's service) on its own
  // threads, started at the first such task, so compiles and commands never queue behind a slow
  // or silent service.
  void spawn_waiting(std::function<void()> task);
  boost::asio::thread_pool& runtime() { return pool_; }

  // Waits until the serial worker and the runtime have nothing left (tests, shutdown).
  void drain();

 private:
  struct Listener {
    int id;
    std::string event;
    EventSink sink;
  };
  Options options_;
  ManagedState state_;
  mutable std::mutex root_mutex_;
  std::function<std::filesystem::path()> root_provider_;
  std::mutex listeners_mutex_;
  std::vector<Listener> listeners_;
  int next_id_ = 1;
  boost::asio::thread_pool pool_;
  boost::asio::thread_pool serial_;
  boost::asio::thread_pool readers_;
  SerialOrder order_;
  std::mutex waiting_mutex_;
  std::unique_ptr<boost::asio::thread_pool> waiting_;
};

}  // namespace vz::base
