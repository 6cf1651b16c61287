#include "core/util/ordered_child.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/patience.hpp"

namespace vz::util {
namespace {

using namespace std::chrono_literals;

// Whether a process is gone (or only a zombie waiting for its reaper).
bool gone(pid_t pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  if (!st) return true;
  std::string line;
  std::getline(st, line);
  auto k = line.rfind(')');
  return k != std::string::npos && k + 2 < line.size() && (line[k + 2] == 'Z' || line[k + 2] == 'X');
}

ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.poll_interval = 5ms;
  spec.watch_interval = 10ms;
  return spec;
}

// The whole lines a child writes, as the listener hears them (under the child's lock).
struct Lines {
  std::vector<std::string> whole;
  std::string part;
  void follow(ProcessSpec& spec) {
    spec.on_stdout = [this](std::string_view piece) {
      for (char c : piece) {
        if (c != '\n') {
          part += c;
          continue;
        }
        whole.push_back(std::exchange(part, {}));
      }
    };
  }
};

TEST(OrderedChild, AnswersEachOrderInTheOrderSentOnOneChild) {
  Lines lines;
  ProcessSpec spec = shell("echo started $$; while read -r order; do echo \"answer $order $$\"; done");
  lines.follow(spec);
  OrderedChild child;
  ASSERT_TRUE(child.start(std::move(spec)));
  ASSERT_TRUE(child.wait_for([&] { return lines.whole.size() >= 1; }));
  const std::string pid = child.locked([&] { return lines.whole[0].substr(8); });
  // One order answered before the next is sent, then two sent before either is answered.
  ASSERT_TRUE(child.send("one\n", test::patience(10s)));
  ASSERT_TRUE(child.wait_for([&] { return lines.whole.size() >= 2; }));
  child.order_over();
  ASSERT_TRUE(child.send("two\n"));
  ASSERT_TRUE(child.send("three\n"));
  ASSERT_TRUE(child.wait_for([&] { return lines.whole.size() >= 4; }));
  EXPECT_EQ(child.locked([&] { return lines.whole; }),
            (std::vector<std::string>{"started " + pid, "answer one " + pid, "answer two " + pid, "answer three " + pid}));
  EXPECT_EQ(child.fed(), 3u);
  EXPECT_TRUE(child.alive());
  // Its input closed, the child ends on its own.
  child.close_input();
  const auto& r = child.wait_end();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_FALSE(child.alive());
}

// A child that ends before it answers is reported as such, and takes no more orders.
TEST(OrderedChild, AChildThatEndsBeforeItsAnswerSaysHowItEnded) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::chrono::milliseconds> ceiling;  // the order's, on the clock
    bool stop_flag;                                     // the caller's stop flag set once the order is sent
    std::optional<std::chrono::seconds> cpu_limit;
    OrderOutcome outcome;
    std::optional<int> exit_code;
  };
  const Case cases[] = {
      {"exits", "read -r order; exit 3", std::nullopt, false, std::nullopt, OrderOutcome::gone, 3},
      {"past the order's ceiling", "read -r order; exec sleep 1000", 50ms, false, std::nullopt, OrderOutcome::late, std::nullopt},
      {"stop flag", "read -r order; exec sleep 1000", std::nullopt, true, std::nullopt, OrderOutcome::stopped, std::nullopt},
      {"processor time", "read -r order; while :; do :; done", std::nullopt, false, 1s, OrderOutcome::cpu_ceiling,
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::atomic<bool> stop{false};
    Lines lines;
    ProcessSpec spec = shell(c.script);
    spec.cpu_limit = c.cpu_limit;
    spec.stop = &stop;
    lines.follow(spec);
    OrderedChild child;
    ASSERT_TRUE(child.start(std::move(spec))) << c.name;
    ASSERT_TRUE(child.send("order\n", c.ceiling)) << c.name;
    if (c.stop_flag) stop.store(true);
    EXPECT_FALSE(child.wait_for([&] { return !lines.whole.empty(); })) << c.name;
    EXPECT_FALSE(child.alive()) << c.name;
    EXPECT_EQ(child.end_outcome(), c.outcome) << c.name;
    ASSERT_TRUE(child.result()) << c.name;
    EXPECT_EQ(child.result()->exit_code, c.exit_code) << c.name;
    EXPECT_FALSE(child.send("again\n")) << c.name;
  }

  // A program that cannot be run ends at once, run_process's error kept.
  OrderedChild missing;
  ASSERT_TRUE(missing.start(ProcessSpec{.program = "vizaravu-no-such-program"}));
  EXPECT_FALSE(missing.wait_for([] { return false; }));
  EXPECT_EQ(missing.end_outcome(), OrderOutcome::gone);
  ASSERT_FALSE(missing.result());
  EXPECT_EQ(missing.result().error(), "Programme introuvable: vizaravu-no-such-program");
}

// The owner going ends the child and what it started, busy or waiting for its next order.
TEST(OrderedChild, EndsTheChildAndItsGroupWhenItGoes) {
  for (const char* script : {"sleep 1000 & echo $$ $!; wait", "echo $$ $!; while :; do :; done"}) {
    Lines lines;
    ProcessSpec spec = shell(script);
    lines.follow(spec);
    pid_t shell_pid = 0, other = 0;
    {
      OrderedChild child;
      ASSERT_TRUE(child.start(std::move(spec)));
      ASSERT_TRUE(child.wait_for([&] { return !lines.whole.empty(); }));
      const std::string said = child.locked([&] { return lines.whole[0]; });
      shell_pid = std::stoi(said);
      if (const auto space = said.find(' '); space != std::string::npos) other = std::stoi(said.substr(space + 1));
      ASSERT_FALSE(gone(shell_pid)) << script;
    }
    EXPECT_TRUE(gone(shell_pid)) << script;  // reaped once the owner has gone
    if (other > 0) {
      EXPECT_TRUE(test::eventually([&] { return gone(other); }, 10s)) << script;
    }
  }
}

}  // namespace
}  // namespace vz::util
