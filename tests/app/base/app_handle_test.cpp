#include "app/base/app_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
