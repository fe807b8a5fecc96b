// SPDX-License-Identifier: MIT
// The kernel's software-fma build (the library's own fma) gives the same
// bits and flags as its FMA-instruction build on every input, and on x86
// the same NaN bits too: the fused multiply-subtract propagates a NaN tail
// as vfmsub does.  (Other ISAs negate or pick NaNs by their own rules, so
// there NaN results only have to be NaNs.)
#include <cfenv>
#include <limits>
#include <random>

#include "contract_sampler.h"
#include "cpu_features.h"
#include "k_cos_variants.h"
#include "kcos.h"
#include "test_support.h"

namespace kcos::test {
namespace {

// The FMA-instruction build of the kernel, when this CPU runs one.
kcos_cos_fn* hardware_build() {
#if KCOS_FMA_DISPATCH
  return kcos_detail::cpu_has_fma() ? &__kcos_kernel_cos_hw : nullptr;
#elif KCOS_HAVE_HARDWARE_FMA
  return &__kernel_cos;
#else
  return nullptr;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kExactNans = true;
#else
constexpr bool kExactNans = false;
#endif

::testing::AssertionResult same_result(double hw, double sw) {
  if (kExactNans && bits(hw) != bits(sw))
    return ::testing::AssertionFailure() << "hardware " << describe(hw) << ", software " << describe(sw);
  return same_bits(hw, sw);
}

TEST(FmaBuilds, HardwareAndSoftwareFmaAgreeBitForBit) {
  kcos_cos_fn* const hw = hardware_build();
  if (hw == nullptr) GTEST_SKIP() << "this CPU has no FMA instruction";
  sample::ContractSampler sampler(sample::Region::all, 7);
  std::mt19937_64 rng(8);
  for (int i = 0; i < 1'000'000; ++i) {
    const auto [x, y] = sampler.next();
    ASSERT_TRUE(same_result(hw(x, y), __kcos_kernel_cos_sw(x, y))) << describe(x) << ", " << describe(y);
    const double ax = from_bits(rng()), ay = from_bits(rng());
    ASSERT_TRUE(same_result(hw(ax, ay), __kcos_kernel_cos_sw(ax, ay))) << describe(ax) << ", " << describe(ay);
  }
}

// NaN heads and tails of both signs and several payloads, with heads from
// every branch: the NaN that comes out is the same in both builds.
TEST(FmaBuilds, NanResultsAreTheSameBits) {
  kcos_cos_fn* const hw = hardware_build();
  if (hw == nullptr) GTEST_SKIP() << "this CPU has no FMA instruction";
  const double nans[] = {from_bits(kQuietNaN), -from_bits(kQuietNaN), from_bits(kQuietNaN ^ 0x1234),
                         from_bits(kSignallingNaN), -from_bits(kSignallingNaN)};
  const double inf = std::numeric_limits<double>::infinity();
  const double others[] = {0.5, -0.5, 0.1, 0.78125, 0x1p-27, 0x1p-30, 0.0, 2.0, inf, -inf};
  for (const double n : nans) {
    for (const double o : others) {
      EXPECT_TRUE(same_result(hw(o, n), __kcos_kernel_cos_sw(o, n))) << "x = " << describe(o) << ", NaN tail";
      EXPECT_TRUE(same_result(hw(n, o), __kcos_kernel_cos_sw(n, o))) << "NaN head, y = " << describe(o);
    }
    for (const double m : nans) EXPECT_TRUE(same_result(hw(n, m), __kcos_kernel_cos_sw(n, m)));
  }
}

// __kernel_cos(0.5, NaN): x*y is the tail's NaN, and z*r - t returns it as
// it is (not negated), as vfmsub does: a NaN tail comes out with its own
// sign and payload.  On any x86 CPU, FMA or not.
TEST(FmaBuilds, SoftwareBuildPassesANanTailOnUnchanged) {
  if (!kExactNans) GTEST_SKIP() << "NaN bits are pinned on x86 only";
  for (const std::uint64_t nan : {kQuietNaN, kQuietNaN | 0x8000000000000000u, kQuietNaN ^ 0x1234}) {
    EXPECT_EQ(bits(__kcos_kernel_cos_sw(0.5, from_bits(nan))), nan) << hex(nan);
    EXPECT_EQ(bits(__kcos_kernel_cos_sw(0.78125, from_bits(nan))), nan) << hex(nan);
    EXPECT_EQ(bits(__kcos_kernel_cos_sw(0.1, from_bits(nan))), nan) << hex(nan);
  }
}

TEST(FmaBuilds, BothBuildsRaiseTheSameFlags) {
  kcos_cos_fn* const hw = hardware_build();
  if (hw == nullptr) GTEST_SKIP() << "this CPU has no FMA instruction";
  const double heads[] = {0.0, 0x1p-1074, 0x1p-30, 0x1p-27, 0.1, 0.5, 0.78125, 0x1.921fb54442d18p-1,
                          1e300, std::numeric_limits<double>::infinity(), from_bits(kSignallingNaN)};
  const double tails[] = {0x1p-80, 0.0, 1e300, from_bits(kSignallingNaN)};
  for (const double x : heads) {
    for (const double y : tails) {
      const int h = flags_raised_by([&] { (void)hw(x, y); });
      const int s = flags_raised_by([&] { (void)__kcos_kernel_cos_sw(x, y); });
      EXPECT_EQ(h, s) << describe(x) << ", " << describe(y) << ": " << flag_names(h) << " vs " << flag_names(s);
    }
  }
}

#if KCOS_FMA_DISPATCH
// The exported symbol is bound to the FMA build exactly when the CPU has
// FMA (run under an emulated CPU without it, this proves the software-fma
// build is the one in use).
TEST(FmaBuilds, DispatchPicksTheBuildThisCpuRuns) {
  const bool fma = kcos_detail::cpu_has_fma();
  EXPECT_EQ(__kcos_choose_kernel_cos(), fma ? &__kcos_kernel_cos_hw : &__kcos_kernel_cos_sw)
      << (fma ? "CPU has FMA" : "CPU has no FMA");
  // And the exported function gives that build's bits, NaN tails included.
  kcos_cos_fn* const chosen = __kcos_choose_kernel_cos();
  for (const double y : {0.0, 0x1p-60, from_bits(kQuietNaN)})
    EXPECT_EQ(bits(__kernel_cos(0.5, y)), bits(chosen(0.5, y)));
}
#endif

}  // namespace
}  // namespace kcos::test
