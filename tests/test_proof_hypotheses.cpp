// SPDX-License-Identifier: MIT
// The proofs model the wide branch's split term as a fixed-point
// truncation of x/4; this checks that model against the word arithmetic
// the kernel uses, on every binade edge and many random heads.
#include <random>

#include "contract_sampler.h"
#include "k_cos_branches.h"
#include "k_cos_eval.h"
#include "test_support.h"

namespace kcos::test {
namespace {

// The kernel's own qx for x.
double qx_from_words(double x) { return split_term(abs_high_word(x)); }

// The proofs' model: x/4 rounded down to a multiple of 2^-24 below 0.5,
// of 2^-23 from 0.5 (21 significant bits either way).
double qx_model(double x) {
  const double quantum = x < 0.5 ? 0x1p-24 : 0x1p-23;
  return std::floor(x / 4 / quantum) * quantum;
}

// The rounding error of a - b, exactly (Knuth's TwoSum).
double subtraction_error(double a, double b) {
  const double s = a - b;
  const double bp = s - a;
  const double ap = s - bp;
  return (a - ap) + (-b - bp);
}

TEST(ProofHypotheses, SplitTermIsTruncatedQuarter) {
  std::vector<double> heads = {heads_of(Branch::wide_low).lo, heads_of(Branch::wide_low).hi,
                               heads_of(Branch::wide_high).lo, 0.78125, heads_of(Branch::wide_high).hi};
  sample::ContractSampler wide(sample::Region::wide, 9);
  for (int i = 0; i < 1'000'000; ++i) heads.push_back(std::fabs(wide.next().x));
  for (const double x : heads) {
    const Branch b = branch_of(x);
    if (b != Branch::wide_low && b != Branch::wide_high) continue;
    ASSERT_TRUE(same_bits(qx_model(x), qx_from_words(x))) << describe(x);
    ASSERT_EQ(subtraction_error(1.0, qx_from_words(x)), 0.0) << describe(x);  // a = 1 - qx is exact
  }
}

}  // namespace
}  // namespace kcos::test
