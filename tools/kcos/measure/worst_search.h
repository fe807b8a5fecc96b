// SPDX-License-Identifier: MIT
// kcos worst: a search for the largest error in the contract, piece by
// piece (the pieces of the proof: tiny, narrow, wide-low, wide-high and
// fixed, the wide branch in three), that uses the structure of the error.
//
// For a head x the result is a non-increasing step function of the tail y
// (every rounding is monotone, and x*y grows with y), while cos(x + y)
// decreases: so the largest error above cos(x + y) sits at the last tail of
// a step and the largest below it at the first.  Each head's tails
// [-ulp(x)/2, ulp(x)/2] are searched exactly by bisecting for the step
// edges, and only those few tails are measured against MPFR.
//
// Heads come from the piece; to nearest, each is the best of 16 drawn by
// a cheap score of what the tail cannot change, the rounding errors of
// z = x*x, of p and of r, computed with fused multiply-adds.  Half the
// budget samples the whole piece, half the four sixty-fourths of it where
// the first half found the largest errors.
//
// The budget is spent exactly: it is shared among the pieces, the two
// halves and fixed, separately seeded chunks, each of which stops at its
// share, mid-head if need be.  Each thread keeps its own best points and
// bins, merged by a total order (error, then the bits of x and y), so the
// result depends only on the seed, the budget, the pieces and the mode,
// not on the number of threads.  Memory does not grow with the budget.
#ifndef KCOS_TOOLS_WORST_SEARCH_H
#define KCOS_TOOLS_WORST_SEARCH_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "accuracy_sweep.h"
#include "k_cos_branches.h"

namespace kcos::tool {

inline constexpr std::size_t kMaxShow = 1000;

struct WorstOptions {
  std::uint64_t budget = 4'000'000;  // evaluations against MPFR in all, 1 .. 2^64 - 1
  std::uint64_t seed = 1;
  unsigned threads = 0;   // 0: the CPUs this process may use
  std::size_t show = 10;  // 1 .. kMaxShow
  std::vector<Piece> pieces;  // the pieces searched, in order; none: every piece, the budget shared
  Rounding rounding = Rounding::nearest;
  std::function<void(std::uint64_t)> progress;  // evaluations done so far
  const std::atomic<bool>* stop = nullptr;      // set to stop early
};

// How the budget is shared, from the options alone.
struct StagePlan {
  std::uint64_t budget = 0;
  std::uint64_t chunks = 0;
};
struct PiecePlan {
  Piece piece = Piece::tiny;
  std::uint64_t budget = 0;
  StagePlan whole, focus;  // the whole piece, then its four worst bins
};
struct WorstPlan {
  std::vector<PiecePlan> pieces;
  unsigned threads = 0;  // the most any stage starts
};

WorstPlan plan_worst(const WorstOptions& options);

struct PieceResult {
  Piece piece;
  sweep::Point worst;
};

// How much of a piece's budget was spent: all of it, unless interrupted.
struct PieceSearched {
  Piece piece;
  std::uint64_t budget = 0, evaluations = 0;
};

struct WorstResult {
  std::vector<sweep::Point> best;      // largest error first, distinct heads
  std::vector<PieceResult> pieces;     // the worst point of each piece searched
  std::vector<PieceSearched> searched;  // every piece planned, in order
  std::uint64_t evaluations = 0;
  bool partial = false;  // stopped before the budget was spent
  WorstPlan plan;
};

WorstResult search_worst(const WorstOptions& options);

// The worst of the step edges of the tails of head x > 0 (and the two
// extreme tails), the kernel running in `mode`.  At most `limit` tails are
// measured against MPFR (the extreme ones first); `evaluations` counts them.
sweep::Point worst_tail(double x, Rounding mode, std::uint64_t& evaluations,
                        std::uint64_t limit = UINT64_MAX);

}  // namespace kcos::tool

#endif
