#pragma once
// Random sources behind one interface, so tests can seed them.
//
//   vz::util::RandomSource& rng = vz::util::thread_random();   // per-thread, seeded from the system
//   std::uint64_t n = rng.below(6);                             // 0..5, unbiased
//   vz::util::SeededRandom test_rng(42);                        // deterministic (xoshiro256** seeded by splitmix64)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vz::util {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint64_t next_u64() = 0;

  std::uint64_t below(std::uint64_t n);                        // uniform in [0, n); n > 0
  std::int64_t range(std::int64_t lo, std::int64_t hi);        // uniform in [lo, hi] inclusive
  double unit();                                               // uniform in [0, 1)
  bool chance(double p);                                       // true with probability p
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }
};

class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed);
  std::uint64_t next_u64() override;

 private:
  std::uint64_t state_[4];
};

// Per-thread generator seeded from the system's random source.
RandomSource& thread_random();

// Cryptographic bytes (OpenSSL RAND_bytes); throws std::runtime_error if the source fails.
void crypto_random_bytes(void* out, std::size_t n);
std::string random_hex(std::size_t n_bytes);

}  // namespace vz::util
