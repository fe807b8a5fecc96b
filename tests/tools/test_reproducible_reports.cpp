// SPDX-License-Identifier: MIT
// The same seed gives the same accuracy report and the same worst cases,
// whatever the number of threads; another seed gives other samples.
#include "accuracy_sweep.h"
#include "test_support.h"
#include "measure/worst_search.h"

namespace kcos::test {
namespace {

// Compares bit patterns rather than values, so 0 and -0 count as different and even a change in
// the last bit of an error shows.
bool same_point(const sweep::Point& a, const sweep::Point& b) {
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.result) == bits(b.result) &&
         bits(a.error_ulps) == bits(b.error_ulps);
}

TEST(Reproducible, SameSeedSameAccuracyReport) {
  sweep::Options o;
  o.samples = 100'000;
  o.seed = 42;
  o.bins = 64;
  o.threads = 1;
  const sweep::Report a = sweep::run(o);
  o.threads = 7;
  const sweep::Report b = sweep::run(o);
  EXPECT_EQ(a.samples, 100'000u);
  EXPECT_FALSE(a.partial);
  EXPECT_EQ(a.correctly_rounded, b.correctly_rounded);
  EXPECT_EQ(a.histogram, b.histogram);
  // Floating-point addition depends on its order, so equal bits here mean the partial sums were
  // combined in the same order with one thread and with seven.
  EXPECT_EQ(bits(a.error_sum), bits(b.error_sum));
  EXPECT_TRUE(same_point(a.worst, b.worst));
  ASSERT_EQ(a.bins.size(), 64u);
  ASSERT_EQ(b.bins.size(), 64u);
  std::uint64_t counted = 0;
  for (std::size_t k = 0; k < a.bins.size(); ++k) {
    EXPECT_EQ(a.bins[k].count, b.bins[k].count) << k;
    EXPECT_EQ(bits(a.bins[k].error_sum), bits(b.bins[k].error_sum)) << k;
    EXPECT_TRUE(same_point(a.bins[k].worst, b.bins[k].worst)) << k;
    counted += a.bins[k].count;
  }
  // Each sample must land in exactly one bin: a lost or doubly counted one would break this total.
  EXPECT_EQ(counted, a.samples);
  // Only the seed changes; o still asks for 7 threads, which the checks above have shown to make
  // no difference.
  o.seed = 43;
  EXPECT_FALSE(same_point(a.worst, sweep::run(o).worst));
}

TEST(Reproducible, SameSeedSameWorstCases) {
  tool::WorstOptions o;
  o.budget = 60'000;
  o.seed = 5;
  o.threads = 1;
  const tool::WorstResult a = tool::search_worst(o);
  o.threads = 6;
  const tool::WorstResult b = tool::search_worst(o);
  ASSERT_EQ(a.best.size(), b.best.size());
  ASSERT_FALSE(a.best.empty());
  for (std::size_t k = 0; k < a.best.size(); ++k) EXPECT_TRUE(same_point(a.best[k], b.best[k])) << k;
  EXPECT_LT(a.best[0].error_ulps, 1.0);
  // An error above half an ulp means the search found an input whose result is not correctly
  // rounded.
  EXPECT_GT(a.best[0].error_ulps, 0.5);
}

}  // namespace
}  // namespace kcos::test
