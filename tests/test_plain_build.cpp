// SPDX-License-Identifier: MIT
// The benchmarks' plain build of the kernel (bench/plain_kernel_cos.cpp:
// branches as written, std::fma), which the scalar kernel is timed
// against, computes the kernel: the same bits and the same flags, on
// every branch, at every threshold and on arbitrary bit patterns.
#include <random>

#include "contract_sampler.h"
#include "cpu_features.h"
#include "kcos.h"
#include "plain_kernel_cos.h"
#include "test_support.h"

namespace kcos::test {
namespace {

TEST(PlainBuild, SameBitsAndFlagsAsTheKernel) {
  // Built for an FMA CPU, as the benchmarks run it.
  if (!kcos_detail::cpu_has_fma()) GTEST_SKIP() << "the plain build needs the FMA instruction, which this CPU lacks";
  std::mt19937_64 rng(11);
  const sample::Region regions[] = {sample::Region::all, sample::Region::tiny, sample::Region::thresholds,
                                    sample::Region::near_pi4};
  for (const sample::Region region : regions) {
    sample::ContractSampler sampler(region, 12);
    for (int i = 0; i < 250'000; ++i) {
      const sample::Pair sampled = sampler.next(), arbitrary = {from_bits(rng()), from_bits(rng())};
      for (const sample::Pair& p : {sampled, arbitrary}) {
        const double x = p.x, y = p.y;
        double want = 0, got = 0;
        const int want_flags = flags_raised_by([&] { want = __kernel_cos(x, y); });
        const int got_flags = flags_raised_by([&] { got = bench::plain_kernel_cos(x, y); });
        ASSERT_TRUE(same_bits(want, got)) << "x = " << describe(x) << ", y = " << describe(y);
        ASSERT_EQ(want_flags, got_flags) << "x = " << describe(x) << ", y = " << describe(y) << ": "
                                         << flag_names(want_flags) << " vs " << flag_names(got_flags);
      }
    }
  }
}

}  // namespace
}  // namespace kcos::test
