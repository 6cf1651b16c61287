// ArithmeticNumber generator: products of factors drawn from a list.
#include "core/template_creator/generators/arithmetic_number.hpp"

#include "core/template_creator/text.hpp"
#include "core/util/log_targets.hpp"

namespace vz::template_creator {

namespace {
}

// Drawing here gives current_value and latex_definition a drawn product from the start.
ArithmeticNumberGenerator::ArithmeticNumberGenerator(const ArithmeticNumber& block, util::RandomSource& rng)
    : block_(block), rng_(rng) {
  generate();
}

std::string ArithmeticNumberGenerator::latex_definition() const {
  return "\\def\\" + block_.name + "{" + decimal(product_) + "}";
}

GeneratedValue ArithmeticNumberGenerator::generate() {
  // A maximum below the minimum is ignored and the minimum is used as the factor count.
  unsigned k = block_.prime_length_min;
  if (block_.prime_length_max >= block_.prime_length_min)
    k = static_cast<unsigned>(rng_.range(block_.prime_length_min, block_.prime_length_max));
  // An empty list would leave nothing to index. The default goes into the generator's own copy of
  // the block and stays for later draws.
  if (block_.allowed_generators.empty()) block_.allowed_generators = {2, 3, 5, 7};
  const auto& f = block_.allowed_generators;
  // Factors are drawn with repetition: k = 3 may pick 2, 2 and 5 for 20, and k = 0 gives 1.
  auto pick = [&] {
    std::uint64_t p = 1;
    for (unsigned i = 0; i < k; ++i) p *= f[rng_.below(f.size())];  // wraps on overflow
    return p;
  };
  // Cleared first so that last_draw_met speaks of this draw, not an earlier one.
  reason_.clear();
  for (std::uint32_t i = 0; i < kMaxAttempts; ++i) {
    std::uint64_t p = pick();
    if (p >= block_.inf && p <= block_.sup) {
      product_ = p;
      return current_value();
    }
  }
  // After kMaxAttempts misses one more product is kept without a bounds test, so callers still get
  // a value; the reason set below makes last_draw_met false.
  product_ = pick();
  warn(log_target::kArithmeticNumber, "ArithmeticNumber '" + block_.name + "': valeur " + decimal(product_) + " hors bornes [" +
                       decimal(block_.inf) + ", " + decimal(block_.sup) + "]");
  reason_ = "ArithmeticNumber '" + block_.name + "' : aucun produit de " + decimal(std::uint64_t{k}) +
            " facteurs entre " + decimal(block_.inf) + " et " + decimal(block_.sup) + " après " +
            decimal(std::uint64_t{kMaxAttempts}) + " essais";
  return current_value();
}

}  // namespace vz::template_creator
