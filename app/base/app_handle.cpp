#include "app/base/app_handle.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdlib>

namespace vz::base {

// Reads that run beside one another: the page asks for a few views at once at most.
constexpr unsigned kReaderThreads = 4;

AppHandle::AppHandle(Options options)
    : options_(std::move(options)),
      pool_(options_.async_threads ? options_.async_threads : 1),
      serial_(1),
      readers_(kReaderThreads),
      order_(serial_, readers_) {}

AppHandle::~AppHandle() {
  drain();  // what is still queued in call order reaches its pools before they are joined
  serial_.join();
  readers_.join();
  pool_.join();
  std::lock_guard lock(waiting_mutex_);
  if (waiting_) waiting_->join();
}

void AppHandle::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<EventSink> sinks;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& l : listeners_)
      if (l.event.empty() || l.event == event) sinks.push_back(l.sink);
  }
  for (auto& s : sinks) s(event, payload);
}

int AppHandle::listen(const std::string& event, EventSink sink) {
  std::lock_guard lock(listeners_mutex_);
  int id = next_id_++;
  listeners_.push_back({id, event, std::move(sink)});
  return id;
}

void AppHandle::unlisten(int id) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

void AppHandle::set_workspace_root_provider(std::function<std::filesystem::path()> provider) {
  std::lock_guard lock(root_mutex_);
  root_provider_ = std::move(provider);
}

std::filesystem::path AppHandle::workspace_root() const {
  std::function<std::filesystem::path()> provider;
  {
    std::lock_guard lock(root_mutex_);
    provider = root_provider_;
  }
  if (provider) return provider();
  if (const char* env = std::getenv("ZRGEN_ROOT"); env && *env) return env;
  // The per-user application data folder, where the workspace lives by default.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && std::filesystem::path(data).is_absolute())
    return std::filesystem::path(data) / "vi-zaravu" / ".zrgen";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "vi-zaravu" / ".zrgen";
  return std::filesystem::path(".zrgen");
}

void AppHandle::spawn(std::function<void()> task) { boost::asio::post(pool_, std::move(task)); }

void AppHandle::run_serial(std::function<void()> task, Access access) { order_.post(std::move(task), access); }

// Enough threads that a handful of silent services leave room for the next call.
constexpr unsigned kWaitingThreads = 16;

void AppHandle::spawn_waiting(std::function<void()> task) {
  std::lock_guard lock(waiting_mutex_);
  if (!waiting_) waiting_ = std::make_unique<boost::asio::thread_pool>(kWaitingThreads);
  boost::asio::post(*waiting_, std::move(task));
}

void AppHandle::drain() {
  // A marker task in the serial order, then one on the runtime and the waiting threads, each waited for.
  auto wait_on = [](boost::asio::thread_pool& pool, unsigned count) {
    std::mutex m;
    std::condition_variable cv;
    unsigned done = 0;
    for (unsigned i = 0; i < count; ++i)
      boost::asio::post(pool, [&] {
        std::lock_guard lock(m);
        ++done;
        cv.notify_all();
      });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done == count; });
  };
  {
    // A write marker in call order: it runs once every task posted before it has ended.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    order_.post(
        [&] {
          std::lock_guard lock(m);
          done = true;
          cv.notify_all();
        },
        Access::Writes);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
  wait_on(pool_, 1);
  boost::asio::thread_pool* waiting = nullptr;
  {
    std::lock_guard lock(waiting_mutex_);
    waiting = waiting_.get();
  }
  if (waiting) wait_on(*waiting, 1);
}

}  // namespace vz::base
