#pragma once
// Where a start-up spends its time: with VIZARAVU_STARTUP_TRACE set (to anything but "" or "0"),
// each step marked here writes one line to the standard error,
//
//   [démarrage] 1234567.890 fenêtre créée
//
// the number being the CLOCK_MONOTONIC time in milliseconds when the step ended, so that a
// benchmark started on the same clock (Python's time.monotonic(), Node's performance.timeOrigin
// aside) places each step after its own exec. Without the variable a mark costs one load of a
// flag. Marks may come from any thread; each line is written whole.
#include <string_view>

namespace vz::shell {

// True when the start-up trace is on (read once from the environment).
bool startup_trace_on();

// Writes the mark of `step` when the trace is on.
void startup_mark(std::string_view step);

}  // namespace vz::shell
