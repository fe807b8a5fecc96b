// SPDX-License-Identifier: MIT
// Heads of the wide branch at which the split term's last bit decides a
// rounding.  The kernel computes hz - s with hz = 0.5*z - qx exact; a split
// term one unit of its last bit off moves hz and a = 1 - qx alike, so the
// result keeps its bits unless hz - s rounds on another grid: where it
// crosses a power of two 2^k.  Even there the result changes only when
// that rounding, at most an ulp of 2^k, moves a - (hz - s) across a
// rounding boundary of the result: about one head in 2^(-k).  On random
// heads such a split term changes about one result in 10^7.
//
// For every high word of the wide branch below the fixed split (qx from x,
// one value per high word), the heads where the gap 0.5*z - qx - z*r
// crosses +-2^k, k = -12 .. -3, found by bisection over the word's heads
// (the gap grows with |x| there), and 512 heads around each, 2^23 bit
// patterns apart: one unit of the split term's last bit moves the gap as
// far as about 2^30 bit patterns of the head do.  Plain arithmetic in the
// caller's precision: only where the crossing is, not its last bit,
// matters.  About 13,000 heads; a split term one unit off either way
// changes about 20 of their results.
#ifndef KCOS_BOCHS_SPLIT_TERM_EDGES_H
#define KCOS_BOCHS_SPLIT_TERM_EDGES_H

#include <cstdint>

#include "binary64.h"
#include "k_cos_branches.h"
#include "k_cos_coefficients.h"

namespace bochs {

// 0.5*z - qx - z*r for the head with bit pattern b, in plain arithmetic.
inline double split_gap(std::uint64_t b, double qx) {
  const double x = kcos::binary64::from_bits(b);
  const double z = x * x;
  const double p = ((((C6 * z + C5) * z + C4) * z + C3) * z + C2) * z + C1;
  return 0.5 * z - qx - z * (p * z);
}

// Calls f(head) for each head (positive).
template <class F>
void for_each_split_term_edge(F&& f) {
  constexpr int kLowest = -12, kHighest = -3, kAround = 256, kSpacingBits = 23;
  for (std::uint32_t word = kcos::kNarrowBelow; word <= static_cast<std::uint32_t>(kcos::kFixedSplitAbove);
       ++word) {
    const double qx = kcos::binary64::from_bits(std::uint64_t{word - kcos::kQuarterStep} << 32);
    const std::uint64_t lo = std::uint64_t{word} << 32, hi = lo | 0xFFFFFFFFu;
    const double gap_lo = split_gap(lo, qx), gap_hi = split_gap(hi, qx);
    // No power of two between them: the same sign and binade, and the
    // upper end not a power of two itself.
    const std::uint64_t b_lo = kcos::binary64::bits(gap_lo), b_hi = kcos::binary64::bits(gap_hi);
    if ((b_lo >> 52) == (b_hi >> 52) && (b_hi & kcos::binary64::kFraction) != 0) continue;
    for (int k = kLowest; k <= kHighest; ++k) {
      for (const std::uint64_t sign : {std::uint64_t{0}, kcos::binary64::kSign}) {
        const double level = kcos::binary64::from_bits(sign | (static_cast<std::uint64_t>(1023 + k) << 52));
        if (!(gap_lo < level && level <= gap_hi)) continue;
        std::uint64_t a = lo, b = hi;  // gap(a) < level <= gap(b)
        while (b - a > 1) {
          const std::uint64_t m = a + (b - a) / 2;
          (split_gap(m, qx) < level ? a : b) = m;
        }
        for (int i = -kAround; i < kAround; ++i) {
          const std::int64_t step = static_cast<std::int64_t>(i) * (std::int64_t{1} << kSpacingBits);
          const std::uint64_t head = b + static_cast<std::uint64_t>(step);
          if (head >= lo && head <= hi) f(head);
        }
      }
    }
  }
}

}  // namespace bochs

#endif
