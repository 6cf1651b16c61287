#pragma once
// The basket draw: `count` items spread as evenly as possible over a list of question templates,
// their versions generated through the caller's generator, returned in a shuffled order numbered
// from 1. The shuffles use a 64-bit xorshift* generator; with the same seed the same basket and
// count give the same shares and the same order.
//
//   XorShift64Star rng(seed_from_time(util::now()));
//   auto items = draw_from_basket(paths, 12, rng, generator);   // or the French error text
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/resource_studio/records.hpp"
#include "core/util/time.hpp"

namespace vz::resource_studio {

// x ^= x >> 12; x ^= x << 25; x ^= x >> 27; output x * 0x2545F4914F6CDD1D (the state keeps x).
class XorShift64Star {
 public:
  explicit XorShift64Star(std::uint64_t seed) : x_(seed) {}
  std::uint64_t next();
  std::uint64_t below(std::uint64_t n) { return next() % n; }  // n > 0

 private:
  std::uint64_t x_;
};

// Nanoseconds since the epoch modulo 2^64; 0x123456789ABCDEF0 before the epoch; 0x9E3779B97F4A7C15
// instead of 0.
std::uint64_t seed_from_time(util::SystemTime t);

// Fisher-Yates from the end: for j = size down to 2, swap j - 1 with below(j).
void shuffle_positions(std::vector<std::size_t>& list, XorShift64Star& rng);

// How many draws each of `entries` basket entries gets, and in which order they are used.
struct DrawPlan {
  std::vector<std::uint32_t> counts;  // one per entry
  std::vector<std::size_t> order;     // `count` entry positions
};
DrawPlan plan_basket_draw(std::size_t entries, std::uint32_t count, XorShift64Star& rng);

// One generated version of a template (the fields an item takes).
struct BasketVersion {
  std::string theme;
  std::string enonce;
  std::string reponse;
  std::string details;
};
struct BasketGenerator {
  // One version of the template.
  std::function<std::expected<BasketVersion, std::string>(const std::string& path)> one;
  // Up to n versions with distinct variables (a repeated statement may be dropped).
  std::function<std::expected<std::vector<BasketVersion>, std::string>(const std::string& path, std::uint32_t n)> many;
};

// A basket entry the draw left out: it could not be generated (a template that cannot be read).
struct LeftOutTemplate {
  std::string path;    // the entry as it was passed in
  std::string reason;  // the generator's error
  bool operator==(const LeftOutTemplate&) const = default;
};

// An entry whose generation fails is left out (with every entry naming the same path) and the draw
// is planned again over the others, so one broken template never fails the whole draw; the entries
// left out are put in `left_out` when given.
// Errors: "Le panier est vide : ajoutez au moins un template."; "Le nombre d'items doit etre au moins 1.";
// a count above kMaxItemCount; "Aucun template du panier ne peut être tiré :" followed by one line
// "<path> : <error>" per entry left out, when none is left; "Tirage incoherent : plus de variante
// disponible pour <path>".
std::expected<std::vector<ResourceItemDto>, std::string> draw_from_basket(const std::vector<std::string>& paths,
                                                                          std::uint32_t count, XorShift64Star& rng,
                                                                          const BasketGenerator& generator,
                                                                          std::vector<LeftOutTemplate>* left_out = nullptr);

}  // namespace vz::resource_studio
