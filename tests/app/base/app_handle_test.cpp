#include "app/base/app_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

using vz::base::AppHandle;

namespace {
struct Counter {
  int n = 0;
};
}  // namespace

TEST(AppHandle, ManagedStateIsOnePerTypeAndFirstRegistrationWins) {
  AppHandle app({});
  EXPECT_EQ(app.state().get<Counter>(), nullptr);
  auto first = std::make_shared<Counter>(Counter{1});
  EXPECT_TRUE(app.state().manage(first));
  EXPECT_FALSE(app.state().manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(app.state().get<Counter>()->n, 1);
}

TEST(AppHandle, EventsReachNamedAndCatchAllSinksFromAnyThread) {
  AppHandle app({});
  std::atomic<int> named{0}, all{0};
  int a = app.listen("ping", [&](const std::string&, const nlohmann::json& p) { named += p.get<int>(); });
  app.listen("", [&](const std::string&, const nlohmann::json&) { ++all; });
  std::thread t([&] {
    app.emit("ping", 2);
    app.emit("other", 1);
  });
  t.join();
  EXPECT_EQ(named.load(), 2);
  EXPECT_EQ(all.load(), 2);
  app.unlisten(a);
  app.emit("ping", 5);
  EXPECT_EQ(named.load(), 2);
}

TEST(AppHandle, SerialWorkerKeepsCallOrder) {
  AppHandle app({});
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) app.run_serial([&order, i] { order.push_back(i); });
  app.drain();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// A read posted after a read that has not ended runs at once; a write waits for every read before
// it, and a read for the write before it.
TEST(AppHandle, AReadRunsBesideASlowReadButNeverPassesAWrite) {
  using vz::base::Access;
  AppHandle app({});
  std::mutex m;
  std::condition_variable cv;
  bool release_slow = false, quick_ran = false, write_ran = false, late_read_saw_write = false;
  std::vector<std::string> log;
  auto note = [&](std::string what) {
    std::lock_guard lock(m);
    log.push_back(std::move(what));
    cv.notify_all();
  };
  app.run_serial(
      [&] {
        std::unique_lock lock(m);
        log.push_back("slow read started");
        cv.notify_all();
        cv.wait(lock, [&] { return release_slow; });  // held until the quick read has run
        log.push_back("slow read ended");
      },
      Access::Reads);
  {
    // The quick read is called while the slow one runs.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !log.empty(); });
  }
  app.run_serial(
      [&] {
        note("quick read");
        std::lock_guard lock(m);
        quick_ran = true;
        cv.notify_all();
      },
      Access::Reads);
  app.run_serial(
      [&] {
        std::lock_guard lock(m);
        write_ran = true;
        log.push_back("write");
      },
      Access::Writes);
  app.run_serial(
      [&] {
        std::lock_guard lock(m);
        late_read_saw_write = write_ran;
        log.push_back("late read");
      },
      Access::Reads);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return quick_ran; });  // would never come if reads ran one after the other
    EXPECT_FALSE(write_ran);                    // the slow read is still running
    release_slow = true;
    cv.notify_all();
  }
  app.drain();
  EXPECT_TRUE(late_read_saw_write);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "slow read started");
  EXPECT_EQ(log[1], "quick read");
  EXPECT_EQ(log[2], "slow read ended");
  EXPECT_EQ(log[3], "write");
  EXPECT_EQ(log[4], "late read");
}
