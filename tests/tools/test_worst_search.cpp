// SPDX-License-Identifier: MIT
// kcos worst: the tails it measures are the worst of each head, it finds
// more than random sampling of the same budget, and it comes within 0.02
// ulp of the bound proved for each piece without ever passing it.
#include "accuracy_sweep.h"
#include "contract_sampler.h"
#include "k_cos_branches.h"
#include "mpfr_reference.h"
#include "tools/proved_bounds.h"
#include "test_support.h"
#include "measure/worst_search.h"

namespace kcos::test {
namespace {

// The result is a step function of the tail; the error is largest at an
// edge of a step.  No tail of a fine grid may do better than the edges.
TEST(WorstSearch, StepEdgesAreTheWorstTails) {
  std::vector<double> heads = {0.1, 0.3, 0.5, 0.78125, kPiOver4};
  sample::ContractSampler sampler(sample::Region::all, 17);
  while (heads.size() < 40) {
    const double x = std::fabs(sampler.next().x);
    if (x > 0x1p-27) heads.push_back(x);
  }
  for (const Rounding mode : {Rounding::nearest, Rounding::upward,
                                     Rounding::toward_zero}) {
    for (const double x : heads) {
      std::uint64_t evaluations = 0;
      const sweep::Point edge = tool::worst_tail(x, mode, evaluations);
      EXPECT_GE(evaluations, 2u);
      EXPECT_LE(std::fabs(edge.y), sample::half_ulp(x));
      const double h = sample::half_ulp(x);
      constexpr int kGrid = 1000;
      for (int g = -kGrid; g <= kGrid; ++g) {
        const double y = h * g / kGrid;
        const double e = ref::ulp_error(x, y, kernel_in_mode(x, y, mode));
        ASSERT_LE(e, edge.error_ulps) << describe(x) << " y " << describe(y) << " "
                                      << rounding_title(mode);
      }
    }
  }
}

// The bounds proved by proofs/run.sh, to nearest, per piece.
TEST(WorstSearch, ComesWithinTwoHundredthsOfTheProvedBound) {
  for (const auto& [name, piece] : kPieceNames) {
    const double proved = proved_bound(piece, Rounding::nearest);
    tool::WorstOptions o;
    o.pieces = {piece};
    o.budget = 100'000;
    const tool::WorstResult r = tool::search_worst(o);
    ASSERT_EQ(r.pieces.size(), 1u);
    const sweep::Point& p = r.pieces[0].worst;
    std::printf("%-10s found %.4f ulp, proved %.4f\n", std::string(name).c_str(),
                p.error_ulps, proved);
    EXPECT_GT(p.error_ulps, proved - 0.02) << describe(p.x) << " " << describe(p.y);
    EXPECT_LT(p.error_ulps, proved) << describe(p.x) << " " << describe(p.y);
    const Heads h = heads_of(piece);
    EXPECT_TRUE(p.x >= h.lo && p.x <= h.hi) << describe(p.x);
  }
}

TEST(WorstSearch, BeatsRandomSamplingOfTheSameBudget) {
  constexpr std::uint64_t kBudget = 300'000;
  tool::WorstOptions w;
  w.budget = kBudget;
  w.seed = 11;
  sweep::Options r;
  r.samples = kBudget;
  r.seed = 11;
  const double searched = tool::search_worst(w).best.at(0).error_ulps;
  const double sampled = sweep::run(r).worst.error_ulps;
  std::printf("budget %llu: search %.4f ulp, random %.4f ulp\n",
              static_cast<unsigned long long>(kBudget), searched, sampled);
  EXPECT_GT(searched, sampled);
  EXPECT_LT(searched, 1.0);
}

// The budget is spent exactly, however small or oddly split among the
// pieces, the two stages of each and their chunks, and the search says
// so; a head's tails are cut short to do it.
TEST(WorstSearch, SpendsExactlyItsBudget) {
  for (const std::uint64_t budget : {1u, 2u, 4u, 5u, 7u, 13u, 1'000u, 20'001u, 40'003u, 100'019u}) {
    for (const std::optional<Piece> piece : {std::optional<Piece>(), std::optional(Piece::fixed)}) {
      tool::WorstOptions o;
      o.budget = budget;
      if (piece) o.pieces = {*piece};
      o.threads = 3;
      const tool::WorstResult r = tool::search_worst(o);
      EXPECT_EQ(r.evaluations, budget) << budget << (piece ? " fixed" : " all");
      EXPECT_FALSE(r.partial) << budget;
      ASSERT_FALSE(r.best.empty()) << budget;
      // A piece without a share is not reported as searched.
      EXPECT_EQ(r.pieces.size(), piece ? 1u : std::min<std::size_t>(budget, 5)) << budget;
    }
  }
  std::uint64_t evaluations = 0;
  tool::worst_tail(0.75, Rounding::nearest, evaluations, 1);
  EXPECT_EQ(evaluations, 1u);
}

}  // namespace
}  // namespace kcos::test
