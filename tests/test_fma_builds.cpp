// SPDX-License-Identifier: MIT
// Where the exported symbol chooses between an FMA build and a software-fma
// build at load time, both builds give the same bits on every input.
#include <cfenv>
#include <random>

#include "contract_sampler.h"
#include "cpu_features.h"
#include "k_cos_variants.h"
#include "kcos.h"
#include "test_support.h"

namespace kcos::test {
namespace {

#if KCOS_FMA_IFUNC

TEST(FmaBuilds, HardwareAndSoftwareFmaAgreeBitForBit) {
  if (!kcos_detail::cpu_has_fma()) GTEST_SKIP() << "this CPU has no FMA";
  sample::ContractSampler sampler(sample::Region::all, 7);
  std::mt19937_64 rng(8);
  for (int i = 0; i < 1'000'000; ++i) {
    const auto [x, y] = sampler.next();
    ASSERT_TRUE(same_bits(__kcos_kernel_cos_hw(x, y), __kcos_kernel_cos_sw(x, y)))
        << describe(x) << ", " << describe(y);
    const double ax = from_bits(rng()), ay = from_bits(rng());
    ASSERT_TRUE(same_bits(__kcos_kernel_cos_hw(ax, ay), __kcos_kernel_cos_sw(ax, ay)))
        << describe(ax) << ", " << describe(ay);
  }
}

TEST(FmaBuilds, BothBuildsRaiseTheSameFlags) {
  if (!kcos_detail::cpu_has_fma()) GTEST_SKIP() << "this CPU has no FMA";
  const double heads[] = {0.0, 0x1p-1074, 0x1p-30, 0x1p-27, 0.1, 0.5, 0.78125, 0x1.921fb54442d18p-1};
  for (const double x : heads) {
    const int hw = flags_raised_by([&] { (void)__kcos_kernel_cos_hw(x, 0x1p-80); });
    const int sw = flags_raised_by([&] { (void)__kcos_kernel_cos_sw(x, 0x1p-80); });
    EXPECT_EQ(hw, sw) << describe(x) << ": " << flag_names(hw) << " vs " << flag_names(sw);
  }
}

// The exported symbol is bound to the FMA build exactly when the CPU has
// FMA (run under an emulated CPU without it, this proves the software-fma
// build is the one in use).
TEST(FmaBuilds, LoaderPicksTheBuildThisCpuRuns) {
  const bool fma = kcos_detail::cpu_has_fma();
  EXPECT_EQ(__kcos_resolve_kernel_cos(), fma ? &__kcos_kernel_cos_hw : &__kcos_kernel_cos_sw)
      << (fma ? "CPU has FMA" : "CPU has no FMA");
}

#endif

}  // namespace
}  // namespace kcos::test
