#pragma once
// What the batch tests share: the commands of the module through the dispatcher, and the events
// of a batch compilation as the front end receives them, with a wait for the end of the worker
// (its completion event, then `batch_running` back to false).
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/planning/batch/compilation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/support/patience.hpp"

void vz_register_planning_batch(vz::dispatch::Registry&);
void vz_register_workspace(vz::dispatch::Registry&);

namespace vz::test {

// The module's commands (and its WebSocket methods with the workspace module's ones, whose commands
// stay out of this registry).
inline dispatch::Registry& batch_registry() {
  static dispatch::Registry* r = [] {
    auto* reg = new dispatch::Registry;
    vz_register_planning_batch(*reg);
    dispatch::Registry workspace;
    vz_register_workspace(workspace);
    return reg;
  }();
  return *r;
}

// A front-end command: whether it succeeded, and its answer.
inline std::pair<bool, nlohmann::json> invoke_batch_command(base::AppHandle& app, const std::string& name,
                                                           nlohmann::json args) {
  std::promise<dispatch::Answer> done;
  auto f = done.get_future();
  dispatch::Call call{name, dispatch::Payload{std::move(args)}, [&done](dispatch::Answer a) { done.set_value(std::move(a)); }};
  EXPECT_TRUE(dispatch::invoke_handler(std::move(call), app, batch_registry()));
  EXPECT_EQ(f.wait_for(test::patience(std::chrono::seconds(120))), std::future_status::ready) << name;
  auto a = f.get();
  return {a.ok, nlohmann::json(a.value)};
}

class EventLog {
 public:
  planning_batch::EventSink sink() {
    return [this](const std::string& name, const nlohmann::json& payload) {
      std::lock_guard lock(m_);
      events_.emplace_back(name, payload);
      cv_.notify_all();
    };
  }
  // Waits until `count` events named `name` have come; false after test::patience(limit).
  bool wait_for(const std::string& name, std::size_t count = 1, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, test::patience(limit), [&] { return count_locked(name) >= count; });
  }
  // The completion event, then the worker's end.
  bool wait_batch_end(std::chrono::seconds limit = std::chrono::seconds(60)) {
    return wait_for("batch-complete", 1, limit) && wait_idle(limit);
  }
  // No batch owns the compilation any more (at most test::patience(limit)).
  bool wait_idle(std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + test::patience(limit);
    while (planning_batch::batch_running().load()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::vector<nlohmann::json> named(const std::string& name) const {
    std::lock_guard lock(m_);
    std::vector<nlohmann::json> out;
    for (const auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }
  void clear() {
    std::lock_guard lock(m_);
    events_.clear();
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.first);
    return out;
  }

 private:
  std::size_t count_locked(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.first == name;
    return n;
  }
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace vz::test
