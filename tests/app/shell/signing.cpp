/*
 * Makes minisign keys and signatures with libsodium, so that tests can sign their own data. The
 * constructor draws the key pair and the id, and the other methods put those bytes into minisign's
 * text forms. sign makes two signatures: one over the data or its hash, and one that binds the
 * trusted comment to the first.
 */
#include "tests/app/shell/signing.hpp"

#include "app/shell/plugins/minisign.hpp"

#include <sodium.h>

#include <stdexcept>

namespace vz::test {

using vz::shell::base64_encode;

TestKey::TestKey() {
  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium");
  public_key.resize(crypto_sign_PUBLICKEYBYTES);
  secret_key.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key.data()),
                      reinterpret_cast<unsigned char*>(secret_key.data()));
  key_id.resize(8);
  // The id is random and not derived from the key, so a test can pair it with another key's bytes.
  randombytes_buf(key_id.data(), key_id.size());
}

std::string TestKey::public_line() const { return base64_encode("Ed" + key_id + public_key); }

std::string TestKey::public_file_base64() const {
  return base64_encode("untrusted comment: minisign public key\n" + public_line() + "\n");
}

std::string TestKey::sign(const std::string& data, bool prehashed, const std::string& trusted_comment) const {
  auto detached = [&](const std::string& msg) {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    return sig;
  };
  std::string signed_bytes = data;
  if (prehashed) {
    std::string h(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(h.data()), h.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    signed_bytes = h;
  }
  std::string sig = detached(signed_bytes);
  // Covers the 64 raw signature bytes followed by the comment's text, without its "trusted
  // comment: " label.
  std::string global = detached(sig + trusted_comment);
  return "untrusted comment: signature from test key\n" + base64_encode((prehashed ? "ED" : "Ed") + key_id + sig) +
         "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
}

}  // namespace vz::test
