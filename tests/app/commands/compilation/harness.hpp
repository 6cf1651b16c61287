#pragma once
// The compilation module's commands on a private application: one registry holding only this
// module, calls through the dispatcher and through the WebSocket router.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/support/support.hpp"
#include "tests/support/command_call.hpp"

void vz_register_compilation(vz::dispatch::Registry& r);
void vz_register_workspace(vz::dispatch::Registry& r);

namespace vz::compilation::testing {

class CommandHarness : public ::testing::Test {
 protected:
  static dispatch::Registry& registry() {
    static dispatch::Registry r;
    static std::once_flag once;
    std::call_once(once, [] { vz_register_compilation(r); });
    return r;
  }
  // The resource folder the application sees.
  virtual std::filesystem::path resource_dir() const { return dir / "resources"; }

  void SetUp() override {
    registry();
    app = std::make_unique<base::AppHandle>(base::AppHandle::Options{resource_dir(), 2});
  }
  void TearDown() override {
    app->drain();
    app.reset();
  }
  dispatch::Answer invoke(const std::string& name, nlohmann::json args) {
    return vz::test::call_command(*app, registry(), name, std::move(args));
  }
  dispatch::Outcome route(const std::string& name, nlohmann::json args) {
    std::promise<dispatch::Outcome> p;
    auto f = p.get_future();
    dispatch::route_command(registry(), name, std::move(args), *app, [&p](dispatch::Outcome o) { p.set_value(std::move(o)); });
    return f.get();
  }

  test::TempDir dir;
  std::unique_ptr<base::AppHandle> app;
};

}  // namespace vz::compilation::testing
