#pragma once
// The reproducible randomness of the planning engine: the 64-bit seed hash and the keyed generator
// every random choice of an assignment comes from. Same seed, same draws, bit for bit, on any machine.
//
//   vz::planning_engine::SipHasher h;                  // SipHash-1-3, both key halves 0
//   h.write("5A"); h.write_byte(0xFF);                 // one continuous byte stream
//   std::uint64_t seed = h.finish();
//
//   vz::planning_engine::EngineRng rng(seed);          // PCG32 key expansion, then ChaCha12
//   std::uint64_t v = rng.next_u64();                  // two keystream words, the first as the low half
//   std::uint64_t i = rng.uniform(10);                 // [0, 10): multiply-and-reject, see below
//   double u = rng.unit();                             // (0, 1]: ((v >> 12) + 1) * 2^-52
//   rng.shuffle(list);                                 // Fisher-Yates from the end
//
// Exact behaviour:
// - SipHash-1-3: one compression round per 8-byte little-endian word, three finalisation rounds, the
//   last word holding the tail bytes and (total length mod 256) in its top byte. With a zero key it is
//   what CPython's hash() of bytes gives under PYTHONHASHSEED=0 (as an unsigned value).
// - Key: 8 times: s = s * 0x5851F42D4C957F2D + 0xA17654E46FBE17F3 (mod 2^64), output
//   rotr32(u32((s ^ (s >> 18)) >> 27), s >> 59) as 4 little-endian bytes (state advanced first).
// - Keystream: ChaCha ("expand 32-byte k", key words little-endian, 64-bit block counter in words 12
//   and 13 starting at 0, words 14 and 15 zero), each block = state after the rounds + input state.
//   EngineRng uses 12 rounds; ChaChaStream takes the round count so that tests can check the 20-round
//   build against a reference implementation.
// - uniform(n), n >= 1: z = (n << clz(n)) - 1; draw v until the low half of the 128-bit v * n is <= z;
//   the result is its high half. There is no shortcut for n = 1 or powers of two: they reject about
//   half of the draws, and the number of draws consumed is part of the behaviour.
// - shuffle: for i = L-1 down to 1, j = uniform(i + 1), swap(i, j); fewer than 2 entries draw nothing.
// Nothing is shared between generators; each one is used by one thread at a time.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::planning_engine {

// Streaming SipHash-1-3 with a 128-bit key (zero by default).
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes);
  void write_byte(std::uint8_t b);
  void write_u64_le(std::uint64_t v);
  void write_u32_le(std::uint32_t v);
  // The hash of everything written so far (the hasher must not be used afterwards).
  std::uint64_t finish();

 private:
  void absorb(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  unsigned ntail_ = 0;
  std::uint64_t length_ = 0;
};

// SipHash-1-3 of one byte string with a zero key.
std::uint64_t siphash13(std::string_view bytes);

// The 32-byte generator key derived from a seed (PCG32 output function, state advanced before each output).
std::array<std::uint8_t, 32> expand_seed_key(std::uint64_t seed);

// ChaCha keystream with a 64-bit block counter and a zero 64-bit nonce, read as 32-bit words.
class ChaChaStream {
 public:
  ChaChaStream(const std::array<std::uint8_t, 32>& key, int rounds, std::uint64_t first_block = 0);
  std::uint32_t next_word();
  // The next 4 * out.size() keystream bytes (words written little-endian).
  void fill(std::span<std::uint8_t> out);

 private:
  void refill();
  std::array<std::uint32_t, 16> input_{};
  std::array<std::uint32_t, 16> block_{};
  unsigned index_ = 16;
  int rounds_;
};

// The generator of one assignment: ChaCha12 keyed by expand_seed_key(seed).
class EngineRng {
 public:
  explicit EngineRng(std::uint64_t seed);
  std::uint64_t next_u64();
  std::uint64_t uniform(std::uint64_t n);  // n >= 1 (n = 0 is treated as 1)
  double unit();
  template <class T>
  void shuffle(std::vector<T>& v) {
    if (v.size() < 2) return;
    for (std::size_t i = v.size() - 1; i >= 1; --i) {
      const auto j = static_cast<std::size_t>(uniform(static_cast<std::uint64_t>(i) + 1));
      using std::swap;
      swap(v[i], v[j]);
    }
  }
  // 64-bit values consumed so far (benchmarks and tests).
  std::uint64_t draws() const { return draws_; }

 private:
  ChaChaStream stream_;
  std::uint64_t draws_ = 0;
};

}  // namespace vz::planning_engine
