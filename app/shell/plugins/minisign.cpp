/*
 * Checks a minisign signature against a public key and the signed bytes, with libsodium doing the
 * base64 and the Ed25519. Both text inputs go through file_lines, which unwraps an optional base64
 * layer and yields non-blank lines, then base64_decode turns the relevant ones into fixed-size
 * binary records. Two signatures must hold under the same key: one over the data, one over the
 * first signature plus the trusted comment.
 */
#include "app/shell/plugins/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace vz::shell {

// Sets `*ok` on every path. Blanks and line ends are skipped, and empty text decodes to an empty
// string with `*ok` true, so callers check the size as well.
std::string base64_decode(std::string_view text, bool* ok) {
  if (sodium_init() < 0) {
    *ok = false;
    return {};
  }
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character,
  // hence the comparison of `end` with the end of the text.
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                             " \r\n\t", &len, &end, sodium_base64_VARIANT_ORIGINAL);
  *ok = rc == 0 && end == text.data() + text.size();
  out.resize(*ok ? len : 0);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  if (sodium_init() < 0) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL: 3 bytes need 5, cut here to 4 characters.
  out.resize(std::strlen(out.c_str()));
  return out;
}

namespace {

// The views point into `text` and last only as long as it does. Blank lines are dropped:
// "a\r\n\nb" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// A text that is either the minisign file itself or its base64 form: the file's lines.
std::vector<std::string> file_lines(std::string_view text) {
  std::string s(text);
  if (s.find("untrusted comment:") == std::string::npos) {
    bool ok = false;
    // A bare key line is valid base64 too, but decodes to binary without the marker, so it stays
    // as given.
    std::string decoded = base64_decode(text, &ok);
    if (ok && decoded.find("untrusted comment:") != std::string::npos) s = decoded;
  }
  std::vector<std::string> out;
  for (auto l : lines_of(s)) out.emplace_back(l);
  return out;
}

}  // namespace

std::expected<void, std::string> minisign_verify(std::string_view public_key, std::string_view signature,
                                                 std::string_view data) {
  if (sodium_init() < 0) return std::unexpected("libsodium unavailable");

  // Public key: "Ed" + 8-byte key id + 32-byte Ed25519 key.
  auto key_lines = file_lines(public_key);
  std::string key_b64;
  // The last line that is not a comment wins; with none, the empty key fails the size test below.
  for (const auto& l : key_lines)
    if (l.rfind("untrusted comment:", 0) != 0) key_b64 = l;
  bool ok = false;
  std::string key = base64_decode(key_b64, &ok);
  if (!ok || key.size() != 42 || key.compare(0, 2, "Ed") != 0) return std::unexpected("malformed public key");

  // Signature file: untrusted comment, signature line, trusted comment, global signature.
  auto sig_lines = file_lines(signature);
  if (sig_lines.size() < 4 || sig_lines[0].rfind("untrusted comment:", 0) != 0 ||
      sig_lines[2].rfind("trusted comment: ", 0) != 0)
    return std::unexpected("malformed signature");
  std::string sig = base64_decode(sig_lines[1], &ok);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!ok || sig.size() != 74) return std::unexpected("malformed signature");
  std::string global = base64_decode(sig_lines[3], &ok);
  if (!ok || global.size() != crypto_sign_BYTES) return std::unexpected("malformed signature");
  std::string alg = sig.substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected("unsupported signature algorithm");
  // Both records hold the key id at bytes 2 to 9, so a mismatch gets its own message before any
  // signature check.
  if (sig.compare(2, 8, key, 2, 8) != 0) return std::unexpected("signature made with another key");

  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  int rc;
  if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, pk);
  } else {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
  }
  if (rc != 0) return std::unexpected("signature does not match the package");

  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, so a comment moved from another signature fails here.
  std::string trusted = sig.substr(10, 64) + sig_lines[2].substr(std::strlen("trusted comment: "));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(trusted.data()), trusted.size(), pk) != 0)
    return std::unexpected("trusted comment signature does not match");
  return {};
}

}  // namespace vz::shell
