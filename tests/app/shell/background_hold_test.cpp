// The set-up's background jobs wait for the window's first screen, at most until the ceiling, and
// a window closed before it leaves them to the next start.
#include "app/shell/background_hold.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/patience.hpp"

using namespace vz::shell;
using namespace std::chrono_literals;

namespace {

// Runs each spawned job at once and keeps what the jobs wrote, in order.
struct Spawned {
  std::mutex mutex;
  std::vector<std::string> ran;
  BackgroundHold::Spawn spawn() {
    return [this](BackgroundHold::Job job) { job(); };
  }
  BackgroundHold::Job job(std::string name) {
    return [this, name] {
      std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return ran;
  }
};

constexpr auto kNever = std::chrono::hours(1);

TEST(BackgroundHold, JobsWaitForTheFirstScreenThenGoInTheirOrderAndLaterOnesAtOnce) {
  Spawned s;
  BackgroundHold hold(s.spawn(), kNever);
  auto start = hold.starter();
  start(s.job("fonts"));
  start(s.job("bank"));
  EXPECT_TRUE(s.seen().empty()) << "started before the first screen";
  hold.release();
  EXPECT_EQ(s.seen(), (std::vector<std::string>{"fonts", "bank"}));
  start(s.job("later"));
  hold.release();  // a second show changes nothing
  EXPECT_EQ(s.seen(), (std::vector<std::string>{"fonts", "bank", "later"}));
}

TEST(BackgroundHold, JobsStartAtTheCeilingWhenTheFirstScreenNeverComes) {
  Spawned s;
  BackgroundHold hold(s.spawn(), 20ms);
  hold.starter()(s.job("fonts"));
  EXPECT_TRUE(vz::test::eventually([&] { return !s.seen().empty(); }, 30s));
  EXPECT_EQ(s.seen(), (std::vector<std::string>{"fonts"}));
  hold.starter()(s.job("later"));
  EXPECT_EQ(s.seen(), (std::vector<std::string>{"fonts", "later"}));
}

TEST(BackgroundHold, AWindowClosedBeforeItsFirstScreenLeavesTheJobsToTheNextStart) {
  Spawned s;
  {
    BackgroundHold hold(s.spawn(), kNever);
    hold.starter()(s.job("fonts"));
    hold.drop();
    hold.starter()(s.job("after the close"));  // a set-up that ends after the window
    hold.release();
  }
  {
    BackgroundHold hold(s.spawn(), kNever);  // destroyed while it holds: nothing runs either
    hold.starter()(s.job("fonts"));
  }
  EXPECT_TRUE(s.seen().empty());
}

}  // namespace
