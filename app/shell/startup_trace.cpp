#include "app/shell/startup_trace.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>

namespace vz::shell {

bool startup_trace_on() {
  static const bool on = [] {
    const char* v = std::getenv("VIZARAVU_STARTUP_TRACE");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

void startup_mark(std::string_view step) {
  if (!startup_trace_on()) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Microseconds, written as milliseconds with three decimals (no locale: the window sets a French one).
  const long long us = static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  char number[32];
  auto [end, ec] = std::to_chars(number, number + sizeof number, us / 1000);
  std::string line = "[démarrage] ";
  line.append(number, end);
  line += '.';
  const long long frac = us % 1000;
  line += static_cast<char>('0' + frac / 100);
  line += static_cast<char>('0' + frac / 10 % 10);
  line += static_cast<char>('0' + frac % 10);
  line += ' ';
  line += step;
  line += '\n';
  // One write: lines of two threads never interleave.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace vz::shell
