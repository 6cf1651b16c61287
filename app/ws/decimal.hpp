#pragma once
// The decimal text of a number, as the remote control writes it in its texts and logs (no locale,
// no separators). Not part of the module's interface.
#include <charconv>
#include <cstdint>
#include <string>

namespace vz::ws::detail {

inline std::string decimal(std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

}  // namespace vz::ws::detail
