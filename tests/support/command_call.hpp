#pragma once
// Calls one command of a command table on an app and waits for its answer, as the page would.
//
//   auto answer = vz::test::call_command(*app, registry(), "compile_question_set", args);
//
// Header only: a test that includes it already links the dispatch and shell layers. The test fails
// (but still returns) when the table has no handler for `name`.
#include <future>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"

namespace vz::test {

inline dispatch::Answer call_command(base::AppHandle& app, const dispatch::Registry& registry, const std::string& name,
                                     nlohmann::json args) {
  std::promise<dispatch::Answer> p;
  auto f = p.get_future();
  dispatch::Call call{name, dispatch::Payload{std::move(args)}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); }};
  EXPECT_TRUE(dispatch::invoke_handler(std::move(call), app, registry));
  return f.get();
}

}  // namespace vz::test
