// SPDX-License-Identifier: MIT
// kcos worst: a search for the largest error in the contract, branch by
// branch (the branches of the proof), that uses the structure of the error.
//
// For a head x the result is a non-increasing step function of the tail y
// (every rounding is monotone, and x*y grows with y), while cos(x + y)
// decreases: so the largest error above cos(x + y) sits at the last tail of
// a step and the largest below it at the first.  Each head's tails
// [-ulp(x)/2, ulp(x)/2] are searched exactly by bisecting for the step
// edges, and only those few tails are measured against MPFR.
//
// Heads come from the branch; to nearest, each is the best of 16 drawn by
// a cheap score of what the tail cannot change, the rounding errors of
// z = x*x, of p and of r, computed with fused multiply-adds.  Half the
// budget samples the whole branch, half the four sixty-fourths of it where
// the first half found the largest errors.  Every stage is split into
// fixed, separately seeded pieces, so the result depends only on the seed,
// the budget, the branch and the mode, not on the number of threads.
#ifndef KCOS_TOOLS_WORST_SEARCH_H
#define KCOS_TOOLS_WORST_SEARCH_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "accuracy_sweep.h"
#include "k_cos_branches.h"

namespace kcos::tool {

struct WorstOptions {
  std::uint64_t budget = 4'000'000;  // evaluations against MPFR in all
  std::uint64_t seed = 1;
  unsigned threads = 0;  // 0: all cores
  std::size_t show = 10;
  std::optional<Branch> branch;  // none: every branch, the budget shared
  sweep::Rounding rounding = sweep::Rounding::nearest;
  std::function<void(std::uint64_t)> progress;  // evaluations done so far
};

struct BranchResult {
  Branch branch;
  sweep::Point worst;
};

struct WorstResult {
  std::vector<sweep::Point> best;      // largest error first, distinct heads
  std::vector<BranchResult> branches;  // the worst point of each branch searched
  std::uint64_t evaluations = 0;
};

WorstResult search_worst(const WorstOptions& options);

// The worst of the step edges of the tails of head x > 0 (and the two
// extreme tails), the kernel running in `mode`; `evaluations` counts the
// MPFR evaluations.
sweep::Point worst_tail(double x, sweep::Rounding mode, std::uint64_t& evaluations);

}  // namespace kcos::tool

#endif
