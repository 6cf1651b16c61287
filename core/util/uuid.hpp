#pragma once
// UUID version 4 from the system's cryptographic random source (OpenSSL RAND_bytes).
//
//   std::string token = vz::util::uuid_v4();          // "3f2b8c1e-9a4d-4f6e-8b1a-0c2d3e4f5a6b"
//   std::string simple = vz::util::uuid_v4_simple();  // "3f2b8c1e9a4d4f6e8b1a0c2d3e4f5a6b"
// Lower-case hexadecimal. Aborts (throws std::runtime_error) only if the random source fails.
#include <array>
#include <cstdint>
#include <string>

namespace vz::util {

using UuidBytes = std::array<std::uint8_t, 16>;

UuidBytes uuid_v4_bytes();
std::string uuid_hyphenated(const UuidBytes& b);  // 36 characters, 8-4-4-4-12
std::string uuid_simple(const UuidBytes& b);      // 32 hex characters
std::string uuid_v4();
std::string uuid_v4_simple();

}  // namespace vz::util
