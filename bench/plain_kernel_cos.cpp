// SPDX-License-Identifier: MIT
#include "plain_kernel_cos.h"

#include <cmath>

#include "k_cos_branches.h"
#include "k_cos_coefficients.h"

namespace kcos::bench {

// Evaluates a polynomial in x * x with fused steps, folds the tail in as -(x * y), and picks the
// final subtraction by the high word of |x|.
__attribute__((target("fma"))) double plain_kernel_cos(double x, double y) {
  const __int32_t ix = abs_high_word(x);
  // The cast gives 0 for a tiny x, but converting a nonzero one raises the inexact flag.
  if (ix < kTinyBelow && static_cast<int>(x) == 0) return 1.0;
  const double z = x * x;
  const double r = z * std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, C6, C5), C4), C3), C2), C1);
  const double s = std::fma(z, r, -(x * y));
  if (ix < kNarrowBelow) return 1.0 - (0.5 * z - s);
  const double qx = ix > kFixedSplitAbove
                        ? double_from_words(kFixedSplitHighWord, 0)
                        : double_from_words(static_cast<u_int32_t>(ix - kQuarterStep), 0);
  // At |x| = 0.5, qx is 0.125: 1 - qx is exactly 0.875 and 0.5 * z - qx is 0.
  return (1.0 - qx) - ((0.5 * z - qx) - s);
}

}  // namespace kcos::bench
