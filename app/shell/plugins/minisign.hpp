#pragma once
// Verification of minisign signatures (Ed25519 over the data, "Ed", or over its BLAKE2b-512
// hash, "ED"), trusted comment included.
#include <expected>
#include <string>
#include <string_view>

namespace vz::shell {

// `public_key`: the key line (base64 of "Ed" + key id + key) or the base64 of the whole key
// file. `signature`: the .minisig text or its base64. Errors are English diagnostics.
std::expected<void, std::string> minisign_verify(std::string_view public_key, std::string_view signature,
                                                 std::string_view data);

std::string base64_decode(std::string_view text, bool* ok);
std::string base64_encode(std::string_view bytes);

}  // namespace vz::shell
