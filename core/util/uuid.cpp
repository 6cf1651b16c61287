// UUID version 4 from the cryptographic random source.
#include "core/util/uuid.hpp"

#include "core/util/random.hpp"

namespace vz::util {

UuidBytes uuid_v4_bytes() {
  UuidBytes b{};
  crypto_random_bytes(b.data(), b.size());
  // The high half of byte 6 becomes 4 and the low half stays random: 0xAB turns into 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // The two top bits become 10, so this byte's first digit is 8, 9, a or b.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return b;
}

namespace {
void hex_byte(std::string& out, std::uint8_t v) {
  static const char* hex = "0123456789abcdef";
  out += hex[v >> 4];
  out += hex[v & 0xF];
}
}  // namespace

std::string uuid_hyphenated(const UuidBytes& b) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The dash goes before these bytes, that is after 8, 12, 16 and 20 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    hex_byte(out, b[i]);
  }
  return out;
}

std::string uuid_simple(const UuidBytes& b) {
  std::string out;
  out.reserve(32);
  for (auto v : b) hex_byte(out, v);
  return out;
}

std::string uuid_v4() { return uuid_hyphenated(uuid_v4_bytes()); }
std::string uuid_v4_simple() { return uuid_simple(uuid_v4_bytes()); }

}  // namespace vz::util
