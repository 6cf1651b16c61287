// Known answers of the seed hash and the generator: a wrong bit anywhere changes every assignment.
#include "core/planning_engine/random.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pe = vz::planning_engine;

namespace {

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

}  // namespace

// Values of PYTHONHASHSEED=0 python3 -c 'print(hash(b"...") & (2**64 - 1))' (CPython's SipHash-1-3).
TEST(SeedHash, MatchesCPythonHashOfBytes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const struct {
    std::string bytes;
    std::uint64_t want;
  } cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"5A\xff", 0x260f54516369d558ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},          // 7 bytes: tail only
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},         // one full word, empty tail
      {"abcdefghi", 0xf89b34a3d11eb6e5ULL},
      {"0123456789abcdef", 0x1d42b30f7e060c24ULL},
      {"0123456789abcdefg", 0x3323a4f8b8d9776bULL},
      {all.substr(0, 15), 0xf30eb725bb91c9eaULL},
      {all.substr(0, 64), 0x75e05fd5bbc870c6ULL},
      {all.substr(0, 255), 0x5dc1f93ea135eb43ULL},  // bytes >= 0x80 and the length byte 255
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pe::siphash13(c.bytes), c.want) << c.bytes.size() << " bytes";
    // Fed piece by piece, the stream hashes the same.
    pe::SipHasher h;
    for (char ch : c.bytes) h.write_byte(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(h.finish(), c.want);
  }
}

TEST(Generator, ChaCha20BuildMatchesLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  for (std::uint64_t first_block : {0ULL, 0xFFFFFFFFULL /* carry into the high counter word */, 5ULL}) {
    std::array<std::uint8_t, 32> key{};
    randombytes_buf(key.data(), key.size());
    std::vector<std::uint8_t> want(64 * 5), zeros(64 * 5, 0), got(64 * 5);
    const std::array<std::uint8_t, 8> nonce{};
    crypto_stream_chacha20_xor_ic(want.data(), zeros.data(), zeros.size(), nonce.data(), first_block, key.data());
    pe::ChaChaStream s(key, 20, first_block);
    s.fill(got);
    EXPECT_EQ(hex(got.data(), got.size()), hex(want.data(), want.size())) << "first block " << first_block;
  }
}

TEST(Generator, ChaCha12KnownBlocks) {
  // Zero key and nonce, block 0: the published 12-round test vector.
  std::array<std::uint8_t, 32> zero{};
  std::array<std::uint8_t, 64> out{};
  pe::ChaChaStream s(zero, 12);
  s.fill(out);
  EXPECT_EQ(hex(out.data(), out.size()),
            "9bf49a6a0755f953811fce125f2683d50429c3bb49e074147e0089a52eae155f"
            "0564f879d27ae3c02ce82834acfa8c793a629f2ca0de6919610be82f411326be");
}

TEST(Generator, SeedKeyAndFirstDraws) {
  const auto k0 = pe::expand_seed_key(0);
  EXPECT_EQ(hex(k0.data(), 32), "ecf273f981b5cd4587f0467306ad6cadd0d0a3e33317e767f29bea72d78a7dfe");
  pe::EngineRng r0(0);
  EXPECT_EQ(r0.next_u64(), 0xbb2a3fb2cd2c6f7fULL);
  EXPECT_EQ(r0.next_u64(), 0xc6017c948e27697bULL);
  const auto k1 = pe::expand_seed_key(1);
  EXPECT_EQ(hex(k1.data(), 32), "ead81d725d26104e899c3bf842ce782ebad303da9997d2c2120256ac7366fb1b");
  pe::EngineRng r1(1);
  EXPECT_EQ(r1.next_u64(), 0xf9681a64d3301861ULL);
  EXPECT_EQ(r1.next_u64(), 0xb0f4d125cc0d694aULL);
}

TEST(Generator, BoundedDrawsRejectWithoutShortcut) {
  // n = 1 always answers 0 but still rejects about half of the values: 5 answers took 11 draws.
  pe::EngineRng r(12345);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.uniform(1), 0u);
  EXPECT_EQ(r.draws(), 11u);

  pe::EngineRng a(7);
  std::vector<std::uint64_t> got;
  for (int i = 0; i < 8; ++i) got.push_back(a.uniform(10));
  EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 3, 1, 5, 9, 2, 1, 7}));
  EXPECT_EQ(a.unit(), 0.6388762026331252);

  pe::EngineRng b(7);
  std::vector<int> l{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  b.shuffle(l);
  EXPECT_EQ(l, (std::vector<int>{2, 7, 3, 9, 5, 8, 6, 4, 1, 0}));
  std::vector<int> one{42};
  const auto before = b.draws();
  b.shuffle(one);
  EXPECT_EQ(b.draws(), before);  // a list of one entry costs no draw
}

TEST(Generator, UnitDrawsStayInHalfOpenInterval) {
  pe::EngineRng r(99);
  for (int i = 0; i < 10000; ++i) {
    const double u = r.unit();
    ASSERT_GT(u, 0.0);
    ASSERT_LE(u, 1.0);
  }
}
