#pragma once
// How long a test waits for a state before it gives up: the one setting every wait of the C++ tests
// takes its ceiling from. A test names a base ceiling (already several times what a quiet machine
// needs) and waits for `patience(base)`: the base times VZ_TEST_PATIENCE (a number >= 1, default 4),
// so that a machine doing other things (a laptop, a CI runner beside other jobs) still passes. A
// ceiling is reached only when the state never comes, so a passing test never waits for it; no test
// asserts how long something took (durations are the benchmarks' figures).
//
//   ASSERT_EQ(answer.wait_for(test::patience(20s)), std::future_status::ready);
//   ASSERT_TRUE(test::eventually([&] { return fs::exists(pdf); }, 60s)) << "no PDF";
#include <chrono>
#include <functional>

namespace vz::test {

// The multiple of every base ceiling (VZ_TEST_PATIENCE, default 4; values below 1 or unreadable
// ones count as the default).
double patience_factor();

// `base` scaled by patience_factor().
std::chrono::milliseconds patience(std::chrono::milliseconds base);

// Polls `state` every `every` until it holds (true) or patience(base) has passed (false).
bool eventually(const std::function<bool()>& state, std::chrono::milliseconds base,
                std::chrono::milliseconds every = std::chrono::milliseconds(10));

}  // namespace vz::test
