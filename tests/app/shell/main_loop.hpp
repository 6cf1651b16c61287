#pragma once
// The GTK main loop, for the tests of the native window.
#include <glib.h>

#include <chrono>
#include <functional>

#include "tests/support/patience.hpp"

namespace vz::test {

// Runs the main loop until `done` or test::patience(seconds) has passed; answers `done()`.
inline bool spin_until(const std::function<bool()>& done, int seconds = 30) {
  gint64 end = g_get_monotonic_time() + gint64(patience(std::chrono::seconds(seconds)).count()) * 1000;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done();
}

}  // namespace vz::test
