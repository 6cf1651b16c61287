/*
 * Hashes a text with OpenSSL's one-shot digest call, then spells each digest byte as two lowercase
 * hexadecimal digits, the high four bits first.
 */
#include "core/util/sha256.hpp"

#include <openssl/evp.h>

namespace vz::util {

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

}  // namespace vz::util
