// kcos worst: a search for the largest error in the contract that does
// better than plain random sampling for the same number of evaluations.
//
//  1. scan:   random heads from every region, each with both extreme tails
//             (+-ulp(x)/2, where the exact value moves furthest);
//  2. refine: from each of the best heads, a local search on the bit
//             pattern with a radius that halves from 2^24 ulps down to 1
//             (a stochastic bisection toward the local peak);
//  3. tails:  for the best heads, a dense grid of tails in [-ulp/2, ulp/2].
// Every stage is split into fixed, separately seeded pieces, so the result
// depends only on the seed and the budget, not on the number of threads.
#ifndef KCOS_TOOLS_WORST_SEARCH_H
#define KCOS_TOOLS_WORST_SEARCH_H

#include <cstdint>
#include <functional>
#include <vector>

#include "accuracy_sweep.h"

namespace kcos::tool {

struct WorstOptions {
  std::uint64_t budget = 4'000'000;  // kernel + MPFR evaluations in all
  std::uint64_t seed = 1;
  unsigned threads = 0;  // 0: all cores
  std::size_t show = 10;
  std::function<void(std::uint64_t)> progress;  // evaluations done so far
};

struct WorstResult {
  std::vector<sweep::Point> best;  // largest error first, distinct heads
  std::uint64_t evaluations = 0;
};

WorstResult search_worst(const WorstOptions& options);

}  // namespace kcos::tool

#endif
