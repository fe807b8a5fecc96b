// SPDX-License-Identifier: MIT
// The kernel's branches as the proof cuts them, and the heads each one
// covers, from the kernel's own thresholds: the proofs bound them one by one
// and kcos worst searches them one by one.  The wide branch with qx from x
// is cut at 0.5, where x/4 changes binade and so does the quantum of qx
// (x/4 with 21 significant bits).  Needs the kernel's private headers.
#ifndef KCOS_SUPPORT_PROOF_BRANCHES_H
#define KCOS_SUPPORT_PROOF_BRANCHES_H

#include <bit>
#include <cmath>

#include "contract_sampler.h"
#include "k_cos_coefficients.h"
#include "math_private.h"

namespace kcos::sample {

enum class ProofBranch { tiny, narrow, wide_low, wide_high, fixed };

// The heads 0 <= lo <= x <= hi of a branch (negative heads mirror them).
struct Heads {
  double lo, hi;
};

inline Heads branch_heads(ProofBranch b) {
  // The first head of each range of high words, and the head before one.
  const auto first = [](__int32_t word) { return double_from_words(static_cast<u_int32_t>(word), 0); };
  const auto last_before = [](double x) { return std::nextafter(x, 0.0); };
  switch (b) {
    case ProofBranch::tiny: return {0.0, last_before(first(kTinyBelow))};
    case ProofBranch::narrow: return {first(kTinyBelow), last_before(first(kNarrowBelow))};
    case ProofBranch::wide_low: return {first(kNarrowBelow), last_before(0.5)};
    case ProofBranch::wide_high: return {0.5, last_before(first(kFixedSplitAbove + 1))};
    case ProofBranch::fixed: break;
  }
  return {first(kFixedSplitAbove + 1), std::bit_cast<double>(kPiOver4Bits)};
}

}  // namespace kcos::sample

#endif
