// API keys through the Secret Service (run by with_keyring.sh against a private keyring).
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/plugins/credentials.hpp"
#include "app/shell/plugins/plugins.hpp"
#include "tests/support/patience.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace vz::shell;
using nlohmann::json;

namespace {
// The direct lookup below finds "ms-2" only if the plugin stores keys under this same schema name.
const std::string kSchema = "zuv.idozuroz.iru.apikey";

// Makes the callback-style bridge blocking: the reply callback fulfils a promise and the matching
// future is waited on, so the answer may come from another thread. The bridge must reply once per
// request, since a second set_value would throw.
json call(Bridge& bridge, const json& request) {
  std::promise<std::string> reply;
  bridge.handle_message(request.dump(), [&](std::string t) { reply.set_value(std::move(t)); });
  auto f = reply.get_future();
  EXPECT_EQ(f.wait_for(vz::test::patience(std::chrono::seconds(30))), std::future_status::ready);
  return json::parse(f.get());
}
}  // namespace

TEST(Credentials, StoresReadsAndDeletesOneKeyPerProvider) {
  vz::base::AppHandle app({});
  vz::dispatch::Registry table;
  Plugins plugins(app, {}, table);
  Bridge bridge(app, table);
  // Each call waits for its reply before the next is sent, so the fixed id 1 is never ambiguous.
  auto cmd = [&](const std::string& op, json args) {
    return call(bridge, {{"id", 1}, {"cmd", "plugin:credentials|" + op}, {"args", args}});
  };
  // A provider without a key is a success with a null value, not an error. This needs a keyring
  // that holds no "openai" entry at the start.
  EXPECT_EQ(cmd("get", {{"provider", "openai"}}), (json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(cmd("set", {{"provider", "openai"}, {"key", "sk-test-é-1"}})["ok"], true);
  EXPECT_EQ(cmd("set", {{"provider", "mistral"}, {"key", "ms-2"}})["ok"], true);
  EXPECT_EQ(cmd("get", {{"provider", "openai"}})["value"], "sk-test-é-1");
  EXPECT_EQ(cmd("set", {{"provider", "openai"}, {"key", "sk-new"}})["ok"], true);  // replaces
  EXPECT_EQ(cmd("get", {{"provider", "openai"}})["value"], "sk-new");
  EXPECT_EQ(cmd("delete", {{"provider", "openai"}})["ok"], true);
  EXPECT_EQ(cmd("get", {{"provider", "openai"}})["value"], nullptr);
  EXPECT_EQ(cmd("get", {{"provider", "mistral"}})["value"], "ms-2");
  EXPECT_EQ(cmd("delete", {{"provider", "absent"}})["ok"], true);
  // A key pasted with the white space around it is kept without it, as save_api_key keeps it.
  EXPECT_EQ(cmd("set", {{"provider", "gemini"}, {"key", "  gm-3\n"}}), (json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(cmd("get", {{"provider", "gemini"}})["value"], "gm-3");

  // Stored under the program's schema and attribute, readable by other Secret Service clients.
  auto direct = credential_get(kSchema, "mistral");
  // The result has two layers: the outer one fails with an error, the inner optional is empty when
  // nothing is stored. The lookup under another schema must therefore succeed and hold nullopt.
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->value_or(""), "ms-2");
  EXPECT_EQ(credential_get("another.schema", "mistral").value(), std::nullopt);

  // In order: provider missing, not a string, empty, then key missing. Each must come back as a
  // reply with ok false.
  for (const json& bad : {json{{"key", "x"}}, json{{"provider", 5}, {"key", "x"}}, json{{"provider", ""}, {"key", "x"}},
                          json{{"provider", "openai"}}})
    EXPECT_EQ(cmd("set", bad)["ok"], false) << bad.dump();
}
