#pragma once
// The SHA-256 of a text, as 64 lowercase hexadecimal digits (what the program records to tell
// whether a file or a series changed since it was read).
//   vz::util::sha256_hex("abc")  // "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#include <string>
#include <string_view>

namespace vz::util {

std::string sha256_hex(std::string_view text);

}  // namespace vz::util
