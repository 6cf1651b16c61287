/*
 * Runs planning commands in-process against one AppHandle per harness and one command registry
 * shared by the whole test program. invoke() and remote() turn callback answers into blocking
 * calls through a promise, and both yield a Reply; ok() and error() add the expected outcome as a
 * test check. Broadcast events gather on the side, under a mutex, until events() copies them out.
 */
#pragma once
// Calls the planning commands through the dispatcher and the WebSocket router, the way the hosts do.
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/support/patience.hpp"

void vz_register_planning(vz::dispatch::Registry&);

namespace vz::test {

struct Reply {
  bool ok;
  nlohmann::ordered_json value;
  std::string text() const { return value.dump(); }
};

class PlanningHarness {
 public:
  PlanningHarness() {
    // The listener captures this, so the destructor must unlisten before the members it writes to
    // are gone. A payload without "event" is stored as an empty string.
    listener_ = app_.listen("ws-broadcast", [this](const std::string&, const nlohmann::json& payload) {
      std::lock_guard lock(m_);
      events_.push_back(payload.value("event", ""));
    });
  }
  ~PlanningHarness() { app_.unlisten(listener_); }

  static dispatch::Registry& registry() {
    // Built on first use and never deleted, so registration runs once however many harnesses a
    // test program creates.
    static dispatch::Registry* r = [] {
      auto* reg = new dispatch::Registry;
      vz_register_planning(*reg);
      return reg;
    }();
    return *r;
  }

  // A front-end command (camelCase keys).
  Reply invoke(const std::string& name, const nlohmann::json& args) {
    // Shared with the callback, whose copy keeps the promise alive until the answer is set.
    auto done = std::make_shared<std::promise<dispatch::Answer>>();
    auto answer = done->get_future();
    dispatch::Call call{name, dispatch::Payload{args}, [done](dispatch::Answer a) { done->set_value(std::move(a)); }};
    EXPECT_TRUE(dispatch::invoke_handler(std::move(call), app_, registry())) << name;
    EXPECT_EQ(answer.wait_for(vz::test::patience(std::chrono::seconds(20))), std::future_status::ready) << name;
    auto a = answer.get();
    return {a.ok, a.value};
  }
  nlohmann::ordered_json ok(const std::string& name, const nlohmann::json& args) {
    auto r = invoke(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.text();
    return r.value;
  }
  std::string error(const std::string& name, const nlohmann::json& args) {
    auto r = invoke(name, args);
    EXPECT_FALSE(r.ok) << name << ": " << r.text();
    return r.value.is_string() ? r.value.get<std::string>() : r.text();
  }

  // A WebSocket method (snake_case keys): the reply's JSON text, or the error.
  Reply remote(const std::string& method, const nlohmann::json& args) {
    registry();  // the module declares its operations in the table
    std::promise<dispatch::Outcome> done;
    auto outcome = done.get_future();
    // Capturing done by reference holds because outcome.get() blocks this frame until the callback
    // has run.
    dispatch::route_command(registry(), method, args, app_, [&](dispatch::Outcome o) { done.set_value(std::move(o)); });
    auto o = outcome.get();
    if (!o) return {false, nlohmann::ordered_json(o.error())};
    return {true, nlohmann::ordered_json(*o)};
  }

  std::vector<std::string> events() {
    // Drained before locking, since the listener takes m_ too.
    app_.drain();
    std::lock_guard lock(m_);
    return events_;
  }

  base::AppHandle& app() { return app_; }

 private:
  base::AppHandle app_{base::AppHandle::Options{}};
  std::mutex m_;
  std::vector<std::string> events_;
  int listener_ = 0;
};

}  // namespace vz::test
