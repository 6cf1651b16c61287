// The page's calls that come while the program's set-up runs wait for it, in their order.
#include "app/base/app_handle.hpp"
#include "app/shell/setup_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vz::shell;
using vz::dispatch::Answer;
using vz::dispatch::Call;

namespace {

struct GateFixture : ::testing::Test {
  vz::base::AppHandle app{{}};
  std::vector<std::string> handled;  // the names the table received, in order
  std::vector<std::string> answers;  // what each call was answered
  std::function<void(const std::string&)> during;  // what the table does meanwhile
  SetupGate gate{[this](Call call, vz::base::AppHandle&) {
    if (call.name == "unknown") return false;
    handled.push_back(call.name);
    if (during) during(call.name);
    call.resolve(Answer::success(call.name));
    return true;
  }};

  Call call(const std::string& name) {
    return Call{name, vz::dispatch::Payload{nlohmann::json::object()}, [this](Answer a) {
                  answers.push_back(a.ok ? a.value.get<std::string>() : "error: " + a.value.get<std::string>());
                }};
  }
};

TEST_F(GateFixture, CallsBeforeTheSetUpEndedGoInTheirOrderOnceItHasAndLaterOnesAtOnce) {
  CommandHandler h = gate.handler();
  EXPECT_TRUE(h(call("plugin:kept|load"), app));
  EXPECT_TRUE(h(call("discover_zrgen_roots"), app));
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(answers.empty());

  gate.open(app);
  EXPECT_EQ(handled, (std::vector<std::string>{"plugin:kept|load", "discover_zrgen_roots"}));

  EXPECT_TRUE(h(call("set_zrgen_root"), app));
  EXPECT_EQ(handled.back(), "set_zrgen_root");
  EXPECT_EQ(answers, (std::vector<std::string>{"plugin:kept|load", "discover_zrgen_roots", "set_zrgen_root"}));
}

TEST_F(GateFixture, ACallMadeWhileTheHeldOnesAreHandedOnComesAfterThem) {
  CommandHandler h = gate.handler();
  // The first call's answer makes the page send another one before the second held call ran.
  during = [&](const std::string& name) {
    if (name == "first") h(call("third"), app);
  };
  h(call("first"), app);
  h(call("second"), app);
  gate.open(app);
  EXPECT_EQ(handled, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(GateFixture, AHeldCallNobodyDeclaredIsAnsweredNotFound) {
  CommandHandler h = gate.handler();
  h(call("unknown"), app);
  h(call("known"), app);
  gate.open(app);
  EXPECT_EQ(answers, (std::vector<std::string>{"error: Command unknown not found", "known"}));
  // Once open, the table's own refusal goes back to the bridge, which answers it.
  EXPECT_FALSE(h(call("unknown"), app));
}

}  // namespace
