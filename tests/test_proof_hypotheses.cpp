// SPDX-License-Identifier: MIT
// What the proofs assume of the kernel's integer arithmetic, checked
// against the kernel's own code on every input it depends on.
#include <cfenv>
#include <cmath>

#include "k_cos_branches.h"
#include "k_cos_eval.h"
#include "test_support.h"

namespace kcos::test {
namespace {

// The proofs' split term for head x >= 2^-27 (emit.sh's recipes, the
// statements of error_parts.v's split lemmas): 0 in the narrow range, x/4
// rounded down to a multiple of 2^-24 below 0.5 and of 2^-23 from 0.5 (21
// significant bits either way), 0.28125 from the fixed-split threshold on.
double qx_model(double x) {
  switch (piece_of(x)) {
    case Piece::wide_low: return std::floor(x / 4 / 0x1p-24) * 0x1p-24;
    case Piece::wide_high: return std::floor(x / 4 / 0x1p-23) * 0x1p-23;
    case Piece::fixed: return 0.28125;
    case Piece::tiny:
    case Piece::narrow: break;
  }
  return 0.0;
}

// The rounding error of a - b, exactly (Knuth's TwoSum).
double subtraction_error(double a, double b) {
  const double s = a - b;
  const double bp = s - a;
  const double ap = s - bp;
  return (a - ap) + (-b - bp);
}

// The kernel's qx depends on the high word of x alone, and the model is
// monotonic in x between two heads of one high word: so each high word's
// first and last head (low words 0 and 0xFFFFFFFF, the last cut at pi/4)
// cover every head.  All high words from the narrow branch's first to
// pi/4's: 27,861,500 of them, 2,874,769 heads with a split term.
TEST(ProofHypotheses, SplitTermIsTheModelsForEveryHighWord) {
  const auto first = static_cast<u_int32_t>(kTinyBelow);
  const auto last = static_cast<u_int32_t>(kPiOver4Bits >> 32);
  long heads = 0;
  for (u_int32_t hw = first; hw <= last; ++hw) {
    const double qx = split_term(static_cast<__int32_t>(hw));
    if (hw < static_cast<u_int32_t>(kNarrowBelow)) {
      // The narrow range: the wide formula with qx = 0.
      ASSERT_TRUE(same_bits(0.0, qx)) << "high word " << hex(hw);
      continue;
    }
    for (const u_int32_t lw : {0u, 0xFFFFFFFFu}) {
      const double x = double_from_words(hw, lw);
      if (x > kPiOver4) break;
      ++heads;
      ASSERT_TRUE(same_bits(qx_model(x), qx)) << describe(x);
    }
    ASSERT_EQ(subtraction_error(1.0, qx), 0.0) << describe(qx);  // a = 1 - qx is exact
  }
  EXPECT_EQ(heads, 2874769);
}

// The SIMD builds fuse 0.5*z - qx into one instruction, which is the
// model's two operations only if 0.5*z is exact: it is for every head the
// kernel evaluates (|x| >= 2^-27, so z >= 2^-54, far from underflow) in
// every rounding mode, as the smallest such head shows (z grows with |x|).
TEST(ProofHypotheses, HalfOfZIsExactForEveryEvaluatedHead) {
  const double x = heads_of(Piece::narrow).lo;
  ASSERT_EQ(x, 0x1p-27);
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    const volatile double vx = x;
    const double z = vx * vx;
    const volatile double half = 0.5 * z;
    std::fesetround(FE_TONEAREST);
    EXPECT_GE(z, 0x1p-54) << mode;
    EXPECT_EQ(half * 2, z) << mode;
  }
}

}  // namespace
}  // namespace kcos::test
