/*
 * Runs registered commands by name through a dispatcher against a temporary workspace, and builds
 * the item lists and chat completion bodies the tests feed in. SetUp creates the workspace folder,
 * makes it the active root and then creates the application handle; TearDown drains that handle
 * before destroying it and resetting the root. Test bodies mostly go through `ok` or `error`,
 * which both rest on `invoke` and hand the answer back as json. The registry is shared by the
 * tests of one process, while the folder, the root and the handle belong to a single test.
 */
#pragma once
// The resource studio commands on a private application: one registry holding only this module,
// calls through the dispatcher as the front end makes them, and a chat service stand-in.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "tests/support/stub_http.hpp"
#include "tests/support/support.hpp"
#include "tests/support/command_call.hpp"

void vz_register_resource_studio(vz::dispatch::Registry& r);

namespace vz::resource_studio::testing {

namespace fs = std::filesystem;
using nlohmann::json;

class Studio : public ::testing::Test {
 public:
  static fs::path fixture(const std::string& name) { return test::fixtures_dir() / "resource_studio" / name; }

 protected:
  // The registry outlives a single test, so registration sits behind `call_once`: a second SetUp
  // in the same process gets the filled registry and registers nothing twice.
  static dispatch::Registry& registry() {
    static dispatch::Registry r;
    static std::once_flag once;
    std::call_once(once, [] { vz_register_resource_studio(r); });
    return r;
  }
  void SetUp() override {
    registry();
    fs::create_directories(dir / "ws" / "config");
    shared::set_active_root(dir / "ws");
    app = std::make_unique<base::AppHandle>(base::AppHandle::Options{resources, 2});
  }
  void TearDown() override {
    app->drain();
    app.reset();
    shared::reset_active_root_for_tests();
  }
  dispatch::Answer invoke(const std::string& name, json args) {
    return vz::test::call_command(*app, registry(), name, std::move(args));
  }
  // The answer of a call that must succeed / fail.
  json ok(const std::string& name, json args) {
    // EXPECT rather than ASSERT, since a function returning a value cannot use ASSERT. After a
    // failure the test goes on with whatever value came back.
    auto a = invoke(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << json(a.value).dump();
    return json(a.value);
  }
  std::string error(const std::string& name, json args) {
    auto a = invoke(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << json(a.value).dump();
    // A string answer is returned bare, so tests compare it without json quotes; another shape is
    // dumped as text.
    return json(a.value).is_string() ? json(a.value).get<std::string>() : json(a.value).dump();
  }

  static json item(int num, const std::string& enonce, const std::string& theme = "Theme",
                   const std::string& source = "") {
    // The answer and the details derive from the number: `item(2, "deux")` carries "R2" and "D2".
    return {{"num", num},          {"theme", theme},          {"enonce", enonce}, {"reponse", "R" + std::to_string(num)},
            {"details", "D" + std::to_string(num)}, {"sourceTemplate", source}};
  }
  static json items(int n, const std::string& source = "") {
    json list = json::array();
    for (int i = 1; i <= n; ++i) list.push_back(item(i, "Question numero " + std::to_string(i), "Theme", source));
    return list;
  }

  test::TempDir dir;
  fs::path resources = test::source_dir() / "resources";
  std::unique_ptr<base::AppHandle> app;
};

// An OpenAI-style chat completion whose message is `content`.
inline std::string chat_reply(const std::string& content) {
  json r = {{"id", "c1"},
            {"object", "chat.completion"},
            {"model", "m"},
            {"choices", json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", content}}},
                                      {"finish_reason", "stop"}}})}};
  return r.dump();
}

}  // namespace vz::resource_studio::testing
