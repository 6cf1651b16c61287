/*
 * Gives the template tests a shared fixture. Before a test, it builds a workspace in a temporary
 * folder, points the root setting at it and creates an application handle, which is drained and
 * dropped afterwards. Calls go either straight to a named command or through the router, whose
 * callback is turned into a blocking result. The registry outlives the single tests, while the
 * workspace and handle belong to one test.
 */
#pragma once
// A workspace in a temporary folder, the template commands registered once, and calls through the
// dispatcher and the WebSocket router.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/templates/templates.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/support/support.hpp"
#include "tests/support/command_call.hpp"

void vz_register_templates(vz::dispatch::Registry& r);

namespace vz::test {

namespace fs = std::filesystem;
using nlohmann::json;

class TemplatesHarness : public ::testing::Test {
 protected:
  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    static std::once_flag once;
    // The registry is static and outlives a test, so registration must not run again at the next
    // SetUp.
    std::call_once(once, [] { vz_register_templates(r); });
    return r;
  }

  TempDir dir;
  fs::path root;
  fs::path inputs;
  std::unique_ptr<vz::base::AppHandle> app;

  void SetUp() override {
    registry();
    // canonical() needs an existing path, so it resolves links in the temporary folder before the
    // still missing "ws" is appended.
    root = fs::canonical(dir.path()) / "ws";
    fs::create_directories(root / "inputs");
    fs::create_directories(root / "config");
    ASSERT_TRUE(vz::shared::set_zrgen_root(root.native()).has_value());
    inputs = root / "inputs";
    app = std::make_unique<vz::base::AppHandle>(vz::base::AppHandle::Options{source_dir() / "resources", 2});
  }
  void TearDown() override {
    app->drain();
    app.reset();
  }

  // The fixture bank copied under inputs/.
  void copy_bank() {
    fs::copy(fixtures_dir() / "templates", inputs, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  vz::dispatch::Answer invoke(const std::string& name, json args) {
    return vz::test::call_command(*app, registry(), name, std::move(args));
  }
  // The value of a successful call (the test fails otherwise).
  json ok(const std::string& name, json args) {
    auto a = invoke(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
    return json(a.value);
  }
  // The error text of a failed call.
  std::string fails(const std::string& name, json args) {
    auto a = invoke(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << " succeeded: " << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }

  vz::dispatch::Outcome route(const std::string& method, json args) {
    std::promise<vz::dispatch::Outcome> p;
    auto f = p.get_future();
    // The callback holds a reference to the local promise, which stays alive because get() blocks
    // until the value is set.
    vz::dispatch::route_command(registry(), method, std::move(args), *app, [&p](vz::dispatch::Outcome o) { p.set_value(std::move(o)); });
    return f.get();
  }

  // Events seen by back-end listeners, in order.
  struct Recorder {
    std::mutex m;
    std::vector<std::pair<std::string, json>> events;
    std::vector<std::pair<std::string, json>> take() {
      // Returns a copy and clears nothing, so a later call still includes the earlier events.
      std::lock_guard lock(m);
      return events;
    }
  };
  std::shared_ptr<Recorder> record(const std::string& event) {
    auto rec = std::make_shared<Recorder>();
    app->listen(event, [rec](const std::string& name, const json& payload) {
      std::lock_guard lock(rec->m);
      rec->events.emplace_back(name, payload);
    });
    return rec;
  }
};

}  // namespace vz::test
