#pragma once
// A minisign key made in the test, and signatures in minisign's file format.
#include <string>

namespace vz::test {

struct TestKey {
  TestKey();  // a fresh Ed25519 key pair and key id
  std::string key_id;   // 8 bytes
  std::string public_key, secret_key;
  // The key line (base64 of "Ed" + id + key), and the base64 of the whole key file.
  std::string public_line() const;
  std::string public_file_base64() const;
  // The .minisig text: "Ed" over the data, or "ED" over its BLAKE2b-512 hash.
  std::string sign(const std::string& data, bool prehashed, const std::string& trusted_comment = "timestamp:1") const;
};

}  // namespace vz::test
