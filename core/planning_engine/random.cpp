// Seed hash and keyed generator of the planning engine.
#include "core/planning_engine/random.hpp"

#include <bit>

namespace vz::planning_engine {

namespace {

// Provides a 64-bit keyed hash and a reproducible random generator. SipHasher gathers bytes into
// 64-bit words, mixes each full one into its state and closes with finish. For the generator,
// expand_seed_key stretches a seed into a 32-byte key, ChaChaStream turns that key into blocks of
// sixteen 32-bit words, and EngineRng builds its integers and fractions from them. Each draw
// advances the stream, so the same results need the same seed and the same order of calls.
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// Each step uses the word the previous one has just changed, so the order of the lines is part of
// the output.
inline void quarter(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

// ---------------------------------------------------------------- SipHash-1-3

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher::absorb(std::uint64_t m) {
  v3_ ^= m;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher::write_byte(std::uint8_t b) {
  // The first byte lands in the lowest bits: 01 then 02 gives 0x0201. ntail_ stays below 8 here,
  // so the shift is at most 56.
  tail_ |= static_cast<std::uint64_t>(b) << (8 * ntail_);
  ++length_;
  if (++ntail_ == 8) {
    absorb(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
}

void SipHasher::write(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) write_byte(b);
}

void SipHasher::write(std::string_view bytes) {
  for (char c : bytes) write_byte(static_cast<std::uint8_t>(c));
}

void SipHasher::write_u64_le(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) write_byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SipHasher::write_u32_le(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) write_byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t SipHasher::finish() {
  // At most seven bytes wait in tail_, which leaves the top byte free for the length modulo 256.
  // The steps below alter the state without resetting it, so a hasher gives one result.
  const std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56);
  absorb(last);
  v2_ ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0_, v1_, v2_, v3_);
  return v0_ ^ v1_ ^ v2_ ^ v3_;
}

std::uint64_t siphash13(std::string_view bytes) {
  SipHasher h;
  h.write(bytes);
  return h.finish();
}

// ---------------------------------------------------------------- key expansion

std::array<std::uint8_t, 32> expand_seed_key(std::uint64_t seed) {
  std::array<std::uint8_t, 32> key{};
  std::uint64_t s = seed;
  for (int i = 0; i < 8; ++i) {
    s = s * 0x5851F42D4C957F2DULL + 0xA17654E46FBE17F3ULL;
    // The state's top five bits choose the rotation, so r lies in 0..31.
    const auto x = static_cast<std::uint32_t>((s ^ (s >> 18)) >> 27);
    const auto r = static_cast<int>(s >> 59);
    const std::uint32_t out = std::rotr(x, r);
    for (int b = 0; b < 4; ++b) key[static_cast<std::size_t>(4 * i + b)] = static_cast<std::uint8_t>(out >> (8 * b));
  }
  return key;
}

// ---------------------------------------------------------------- ChaCha

ChaChaStream::ChaChaStream(const std::array<std::uint8_t, 32>& key, int rounds, std::uint64_t first_block)
    : rounds_(rounds) {
  input_[0] = 0x61707865;
  input_[1] = 0x3320646e;
  input_[2] = 0x79622d32;
  input_[3] = 0x6b206574;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t w = 0;
    // Low byte first, the same order in which expand_seed_key writes its words.
    for (int b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(key[static_cast<std::size_t>(4 * i + b)]) << (8 * b);
    input_[static_cast<std::size_t>(4 + i)] = w;
  }
  input_[12] = static_cast<std::uint32_t>(first_block);
  input_[13] = static_cast<std::uint32_t>(first_block >> 32);
  input_[14] = 0;
  input_[15] = 0;
}

void ChaChaStream::refill() {
  std::array<std::uint32_t, 16> x = input_;
  // One pass is two rounds, four quarters on the columns and four on the diagonals, so 12 rounds
  // take six passes.
  for (int r = 0; r < rounds_; r += 2) {
    quarter(x, 0, 4, 8, 12);
    quarter(x, 1, 5, 9, 13);
    quarter(x, 2, 6, 10, 14);
    quarter(x, 3, 7, 11, 15);
    quarter(x, 0, 5, 10, 15);
    quarter(x, 1, 6, 11, 12);
    quarter(x, 2, 7, 8, 13);
    quarter(x, 3, 4, 9, 14);
  }
  // Adding the input back keeps the rounds from simply being run backwards from the output.
  for (std::size_t i = 0; i < 16; ++i) block_[i] = x[i] + input_[i];
  // 64-bit block counter in words 12 (low) and 13 (high).
  if (++input_[12] == 0) ++input_[13];
  index_ = 0;
}

std::uint32_t ChaChaStream::next_word() {
  if (index_ >= 16) refill();
  return block_[index_++];
}

void ChaChaStream::fill(std::span<std::uint8_t> out) {
  // Each call starts on a new word and drops the unused bytes of its last one: 5 bytes consume two
  // words. Splitting one fill into several can therefore change the bytes.
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const std::uint32_t w = next_word();
    for (std::size_t b = 0; b < 4 && i + b < out.size(); ++b) out[i + b] = static_cast<std::uint8_t>(w >> (8 * b));
  }
}

// ---------------------------------------------------------------- engine generator

EngineRng::EngineRng(std::uint64_t seed) : stream_(expand_seed_key(seed), 12) {}

std::uint64_t EngineRng::next_u64() {
  ++draws_;
  // Two statements fix which word is the low half; inside a single expression the order of the
  // calls would be unspecified.
  const std::uint64_t lo = stream_.next_word();
  const std::uint64_t hi = stream_.next_word();
  return lo | (hi << 32);
}

std::uint64_t EngineRng::uniform(std::uint64_t n) {
  // A bound of 0 yields 0 but still consumes at least one draw.
  if (n == 0) n = 1;
  // z + 1 is n shifted up until its top bit is set, a multiple of n by a power of two. For n = 3
  // it is 3 * 2^62, so about three draws in four are kept.
  const std::uint64_t z = (n << std::countl_zero(n)) - 1;
  for (;;) {
    const std::uint64_t v = next_u64();
    const unsigned __int128 m = static_cast<unsigned __int128>(v) * n;
    // The high half of v * n lies in 0..n-1. Testing the low half gives each result equally many
    // values of v; a rejected draw costs two more stream words.
    if (static_cast<std::uint64_t>(m) <= z) return static_cast<std::uint64_t>(m >> 64);
  }
}

double EngineRng::unit() {
  const std::uint64_t v = next_u64();
  // The 52 bits kept plus one give 1..2^52, so the result lies in (0, 1]: 0 never occurs, 1 can.
  return static_cast<double>((v >> 12) + 1) * 0x1p-52;
}

}  // namespace vz::planning_engine
