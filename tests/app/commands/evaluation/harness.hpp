/*
 * Lets a test call an evaluation command and get its answer as a plain return value. Each call
 * goes through the dispatcher with a callback that fills a promise, and the caller blocks on its
 * future. Every Commands object owns its application, while the table of handlers is shared.
 */
#pragma once
// The evaluation commands called by name through the dispatcher, on a private application.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/support/support.hpp"

void vz_register_evaluation(vz::dispatch::Registry& r);

namespace vz::evaluation::testing {

class Commands {
 public:
  explicit Commands(std::filesystem::path resource_dir)
      : app_(std::make_unique<base::AppHandle>(base::AppHandle::Options{std::move(resource_dir), 2})) {}
  // Drains the application before app_ is destroyed.
  ~Commands() { app_->drain(); }

  dispatch::Answer operator()(const std::string& name, nlohmann::json args) {
    // The callback holds p by reference; that works because f.get() keeps this frame alive until
    // the answer is set.
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    dispatch::Call call{name, dispatch::Payload{std::move(args)},
                        [&p](dispatch::Answer a) { p.set_value(std::move(a)); }};
    EXPECT_TRUE(dispatch::invoke_handler(std::move(call), *app_, registry()));
    return f.get();
  }

  // A WebSocket method (snake_case keys; answers with keys in byte order).
  dispatch::Outcome route(const std::string& name, nlohmann::json args) {
    registry();
    std::promise<dispatch::Outcome> p;
    auto f = p.get_future();
    dispatch::route_command(registry(), name, std::move(args), *app_, [&p](dispatch::Outcome o) { p.set_value(std::move(o)); });
    return f.get();
  }

 private:
  static dispatch::Registry& registry() {
    static dispatch::Registry r;
    static std::once_flag once;
    // Registration runs once per process, however many Commands objects exist.
    std::call_once(once, [] { vz_register_evaluation(r); });
    return r;
  }
  std::unique_ptr<base::AppHandle> app_;
};

}  // namespace vz::evaluation::testing
