/*
 * Checks minisign_verify against signatures made by TestKey. One test crosses the plain and the
 * prehashed algorithm with both forms of the public key and of the signature, and expects each
 * combination to be accepted. The other changes one input at a time and compares the whole error
 * text, so it also shows which check refuses the input. Keys are drawn afresh in each test, so
 * nothing depends on a stored key.
 */
#include "app/shell/plugins/minisign.hpp"
#include "tests/app/shell/signing.hpp"

#include <gtest/gtest.h>

using vz::shell::minisign_verify;
using vz::test::TestKey;

TEST(Minisign, AcceptsBothAlgorithmsAndBothKeyAndSignatureForms) {
  TestKey key;
  const std::string data = "package bytes \x01\x02";
  for (bool prehashed : {false, true}) {
    std::string sig = key.sign(data, prehashed);
    for (const auto& pk : {key.public_line(), key.public_file_base64()}) {
      EXPECT_TRUE(minisign_verify(pk, sig, data).has_value()) << prehashed;
      EXPECT_TRUE(minisign_verify(pk, vz::shell::base64_encode(sig), data).has_value()) << prehashed;
    }
  }
}

TEST(Minisign, RefusesWhatDoesNotMatch) {
  TestKey key, other;
  const std::string data = "package";
  std::string good = key.sign(data, true);
  std::string forged_comment = good;
  // The 11 characters of "timestamp:1" give way to as many, so the package signature still matches
  // and only the second signature, which covers the comment, fails.
  forged_comment.replace(forged_comment.find("timestamp:1"), 11, "timestamp:2");
  struct Case {
    const char* what;
    std::string public_key, signature, data, error;
  } cases[] = {
      {"tampered data", key.public_line(), good, "packagf", "signature does not match the package"},
      {"tampered trusted comment", key.public_line(), forged_comment, data, "trusted comment signature does not match"},
      {"other key", other.public_line(), good, data, "signature made with another key"},
      {"same id, other key", vz::shell::base64_encode("Ed" + key.key_id + other.public_key), good, data,
       "signature does not match the package"},
      {"malformed key", "not a key", good, data, "malformed public key"},
      {"empty signature", key.public_line(), "", data, "malformed signature"},
      {"truncated signature", key.public_line(), good.substr(0, good.size() / 2), data, "malformed signature"},
  };
  for (const auto& c : cases) {
    auto r = minisign_verify(c.public_key, c.signature, c.data);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}
