// SPDX-License-Identifier: MIT
// Accuracy against MPFR: a seeded sample of the whole contract, and checks
// of the reference itself against known values.
#include <cinttypes>

#include "accuracy_sweep.h"
#include "kcos.h"
#include "mpfr_reference.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using sample::Region;

TEST(MpfrReference, AgreesWithKnownRoundings) {
  // cos(0.1) rounds to ...C1; the kernel's ...C0 is then 1 ulp below it
  // and more than half an ulp from the exact value.
  EXPECT_TRUE(same_bits(from_bits(0x3FEFD712F9A817C1), ref::correctly_rounded_cos(0.1, 0.0)));
  const double e = ref::ulp_error(0.1, 0.0, from_bits(0x3FEFD712F9A817C0));
  EXPECT_GT(e, 0.5);
  EXPECT_LT(e, 1.0);
  EXPECT_EQ(ref::ulp_error(0.0, 0.0, 1.0), 0.0);
  // cos(pi/4 head + tail) = sqrt(1/2) rounds to 0x3FE6A09E667F3BCD.
  EXPECT_TRUE(same_bits(from_bits(0x3FE6A09E667F3BCD),
                        ref::correctly_rounded_cos(from_bits(0x3FE921FB54442D18),
                                                   from_bits(0x3C81A62633145C07))));
  // One ulp off the correctly rounded value is between 1/2 and 3/2 ulps off.
  const double one_off = ref::ulp_error(0.5, 0.0, from_bits(0x3FEC1528065B7D51));
  EXPECT_GT(one_off, 0.5);
  EXPECT_LT(one_off, 1.5);
}

TEST(Accuracy, BelowOneUlpOverTheContract) {
  struct Part { Region region; std::uint64_t samples; const char* name; };
  const Part parts[] = {
      {Region::uniform, 300'000, "uniform"},         {Region::near_zero, 150'000, "near zero"},
      {Region::tiny, 50'000, "tiny"},                {Region::narrow, 100'000, "narrow"},
      {Region::qx_from_x, 100'000, "qx from x"},     {Region::fixed, 100'000, "qx = 0.28125"},
      {Region::thresholds, 200'000, "thresholds"},   {Region::near_pi4, 100'000, "near pi/4"},
  };
  std::uint64_t total = 0;
  double largest = 0;
  for (const Part& p : parts) {
    sweep::Options o;
    o.region = p.region;
    o.samples = p.samples;
    o.seed = 20261222;
    const sweep::Report r = sweep::run(o);
    total += r.samples;
    largest = std::max(largest, r.worst.error_ulps);
    std::printf("%-14s %8" PRIu64 " samples, %.1f%% correctly rounded, largest error %.4f ulp"
                " at x = %a, y = %a\n",
                p.name, r.samples, 100.0 * static_cast<double>(r.correctly_rounded) /
                                       static_cast<double>(r.samples),
                r.worst.error_ulps, r.worst.x, r.worst.y);
    EXPECT_LT(r.worst.error_ulps, 1.0) << p.name << " at " << describe(r.worst.x) << ", "
                                       << describe(r.worst.y);
  }
  std::printf("largest error over %" PRIu64 " samples: %.4f ulp\n", total, largest);
  EXPECT_GE(total, 1'000'000u);
}

}  // namespace
}  // namespace kcos::test
