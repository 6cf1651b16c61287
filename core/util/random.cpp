// Random sources: a seedable xoshiro256** generator, a per-thread instance, cryptographic bytes.
#include "core/util/random.hpp"

#include <stdexcept>

#include <openssl/rand.h>

namespace vz::util {

std::uint64_t RandomSource::below(std::uint64_t n) {
  if (n == 0) return 0;
  // Unsigned `0 - n` wraps to 2^64 - n, so this is 2^64 mod n. For n = 6 it is 4: draws 0 to 3 are
  // thrown back, and the count of those left is a multiple of 6.
  const std::uint64_t threshold = (0 - n) % n;  // rejection keeps the draw unbiased
  while (true) {
    std::uint64_t r = next_u64();
    if (r >= threshold) return r % n;
  }
}

std::int64_t RandomSource::range(std::int64_t lo, std::int64_t hi) {
  if (hi <= lo) return lo;
  // Subtracting as unsigned avoids signed overflow when the bounds lie far apart; lo = -3, hi = 2
  // gives span 5, hence below(6).
  std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  // For the full 64-bit range span + 1 would wrap to 0, and below(0) returns 0, so the raw draw is
  // taken.
  std::uint64_t off = span == UINT64_MAX ? next_u64() : below(span + 1);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + off);
}

double RandomSource::unit() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

bool RandomSource::chance(double p) { return unit() < p; }

namespace {
std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

SeededRandom::SeededRandom(std::uint64_t seed) {
  // Each call advances the local `seed`, so the four words differ and at most one is zero; an
  // all-zero state would yield zeros forever.
  for (auto& s : state_) s = splitmix64(seed);
}

std::uint64_t SeededRandom::next_u64() {
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

void crypto_random_bytes(void* out, std::size_t n) {
  if (n == 0) return;
  if (RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(n)) != 1)
    throw std::runtime_error("random source failure");
}

std::string random_hex(std::size_t n_bytes) {
  static const char* hex = "0123456789abcdef";
  std::string bytes(n_bytes, '\0');
  crypto_random_bytes(bytes.data(), n_bytes);
  std::string out;
  out.reserve(n_bytes * 2);
  // Unsigned, so that `c >> 4` stays within 0..15 for bytes from 0x80 up; byte 0x3F gives "3f".
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

// The reference belongs to the calling thread and dies with it, so don't hand it to another
// thread. If seeding throws, the next call tries again.
RandomSource& thread_random() {
  thread_local SeededRandom rng([] {
    std::uint64_t seed = 0;
    crypto_random_bytes(&seed, sizeof seed);
    return seed;
  }());
  return rng;
}

}  // namespace vz::util
