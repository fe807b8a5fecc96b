// SPDX-License-Identifier: MIT
// Properties over many inputs: joint sign symmetry, NaN propagation, and
// arbitrary (out-of-contract) bit patterns handled without a fault.
#include <random>

#include "contract_sampler.h"
#include "kcos.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using sample::ContractSampler;
using sample::Region;

TEST(Properties, JointSignFlipGivesTheSameBits) {
  ContractSampler in_contract(Region::all, 1);
  std::mt19937_64 rng(2);
  for (int i = 0; i < 500'000; ++i) {
    const auto [x, y] = in_contract.next();
    ASSERT_TRUE(same_bits(__kernel_cos(x, y), __kernel_cos(-x, -y))) << describe(x) << describe(y);
    // Any finite pair, in the contract or not.
    const double ax = from_bits(rng()), ay = from_bits(rng());
    if (std::isfinite(ax) && std::isfinite(ay)) {
      ASSERT_TRUE(same_bits(__kernel_cos(ax, ay), __kernel_cos(-ax, -ay))) << describe(ax);
    }
  }
}

TEST(Properties, NaNHeadGivesNaNWhateverTheTail) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100'000; ++i) {
    // Exponent all ones, non-zero fraction, random sign: quiet and signalling.
    std::uint64_t b = (rng() & 0x800FFFFFFFFFFFFF) | 0x7FF0000000000000;
    if ((b & 0x000FFFFFFFFFFFFF) == 0) b |= 1;
    const double y = from_bits(rng());
    ASSERT_TRUE(std::isnan(__kernel_cos(from_bits(b), y))) << hex(b) << " " << describe(y);
  }
}

// Outside the contract the result is whatever the operations give, but it
// is always a value: inputs of any pattern, infinities included, never
// fault, and heads up to 1 with a finite tail of their size stay finite and
// inside (0, 1].
TEST(Properties, ArbitraryPatternsNeverFault) {
  std::mt19937_64 rng(4);
  std::uint64_t nan_count = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    const double x = from_bits(rng()), y = from_bits(rng());
    nan_count += std::isnan(__kernel_cos(x, y));
  }
  EXPECT_GT(nan_count, 0u);  // out-of-range heads reach NaN through inf - inf
  const double specials[] = {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::max(), 0x1p1000, 1e10};
  for (const double x : specials) {
    for (const double y : specials) {
      const double r = __kernel_cos(x, y);
      EXPECT_TRUE(same_bits(r, __kernel_cos(-x, -y))) << describe(x) << describe(y);
    }
  }
  for (double x = 0x1p-26; x <= 1.0; x *= 1.01) {
    const double r = __kernel_cos(x, x * 0x1p-54);
    ASSERT_TRUE(r > 0.5 && r <= 1.0) << describe(x) << " -> " << describe(r);
  }
}

}  // namespace
}  // namespace kcos::test
