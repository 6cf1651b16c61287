#include "tests/support/patience.hpp"

#include <cstdlib>
#include <string>
#include <thread>

namespace vz::test {

double patience_factor() {
  static const double factor = [] {
    constexpr double kDefault = 4.0;
    const char* text = std::getenv("VZ_TEST_PATIENCE");
    if (!text || !*text) return kDefault;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return (end && *end == '\0' && v >= 1.0 && v <= 1000.0) ? v : kDefault;
  }();
  return factor;
}

std::chrono::milliseconds patience(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * patience_factor()));
}

bool eventually(const std::function<bool()>& state, std::chrono::milliseconds base, std::chrono::milliseconds every) {
  const auto until = std::chrono::steady_clock::now() + patience(base);
  while (!state()) {
    if (std::chrono::steady_clock::now() >= until) return state();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace vz::test
