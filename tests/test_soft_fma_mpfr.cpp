// SPDX-License-Identifier: MIT
// The library's software fma against MPFR, bit for bit and flag for flag,
// on seeded hard cases in each rounding mode.  MPFR emulates binary64:
// 53 bits, exponents from 2^-1074 to 2^1024 (emin -1073, emax 1024),
// mpfr_subnormalize.  Flags: inexact from the ternary value, overflow from
// MPFR's own flag, underflow derived (tiny and inexact, tininess after
// rounding as x86 detects it: the sum rounded to 53 bits with an unbounded
// exponent is below 2^-1022).
#include <mpfr.h>

#include <cfenv>
#include <cinttypes>
#include <cstdio>

#include "fma_hard_cases.h"
#include "soft_fma.h"
#include "test_support.h"

namespace kcos::test {
namespace {

#if defined(__x86_64__) || defined(__i386__)

struct Rounded {
  double value;
  int flags;
};

// a*b + c rounded to binary64 in rnd, with the flags IEEE 754 raises.
Rounded mpfr_fma_binary64(double a, double b, double c, mpfr_rnd_t rnd) {
  mpfr_t ma, mb, mc, r;
  mpfr_inits2(53, ma, mb, mc, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(ma, a, MPFR_RNDN);  // exact: 53 bits
  mpfr_set_d(mb, b, MPFR_RNDN);
  mpfr_set_d(mc, c, MPFR_RNDN);
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();

  // Tininess after rounding: 53 bits, exponent unbounded.
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  mpfr_fma(r, ma, mb, mc, rnd);
  const bool tiny = !mpfr_zero_p(r) && mpfr_get_exp(r) <= -1022;  // |r| < 2^-1022

  // binary64 itself.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_clear_flags();
  int t = mpfr_fma(r, ma, mb, mc, rnd);
  t = mpfr_check_range(r, t, rnd);
  t = mpfr_subnormalize(r, t, rnd);
  const bool overflow = mpfr_overflow_p() != 0;
  const double value = mpfr_get_d(r, rnd);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  mpfr_clears(ma, mb, mc, r, static_cast<mpfr_ptr>(nullptr));

  const bool inexact = t != 0 || overflow;
  const int flags = (inexact ? FE_INEXACT : 0) | (overflow ? FE_OVERFLOW : 0) |
                    (inexact && tiny ? FE_UNDERFLOW : 0);
  return {value, flags};
}

struct Mode {
  int fe;
  mpfr_rnd_t mpfr;
  const char* name;
};
constexpr Mode kModes[] = {{FE_TONEAREST, MPFR_RNDN, "to nearest"},
                           {FE_UPWARD, MPFR_RNDU, "upward"},
                           {FE_DOWNWARD, MPFR_RNDD, "downward"},
                           {FE_TOWARDZERO, MPFR_RNDZ, "toward zero"}};

constexpr const char* kKindNames[] = {"cancellation", "subnormal", "halfway", "overflow",
                                      "tiny addend",  "exact",     "any bits"};

// The reference itself, on cases derived by hand.
TEST(SoftFmaMpfr, ReferenceAgreesWithHandDerivedCases) {
  // (1 + 2^-52) * 2^-53 + 1 = 1 + 2^-53 + 2^-105: above halfway, up.
  const Rounded up = mpfr_fma_binary64(0x1.0000000000001p0, 0x1p-53, 1.0, MPFR_RNDN);
  EXPECT_TRUE(same_bits(0x1.0000000000001p0, up.value));
  EXPECT_EQ(up.flags, FE_INEXACT);
  // 2^1023 * 2 - 2^970: halfway between DBL_MAX (odd) and 2^1024: overflows.
  const Rounded over = mpfr_fma_binary64(0x1p1023, 2.0, -0x1p970, MPFR_RNDN);
  EXPECT_TRUE(same_bits(HUGE_VAL, over.value));
  EXPECT_EQ(over.flags, FE_OVERFLOW | FE_INEXACT);
  // 2^-1022 - 2^-1125 rounds to 2^-1022 in 53 bits: not tiny after rounding.
  const Rounded edge = mpfr_fma_binary64(0x1.0000000000002p0, 0x0.fffffffffffffp-1022, -0x1p-1074, MPFR_RNDN);
  EXPECT_TRUE(same_bits(0x1p-1022, edge.value));
  EXPECT_EQ(edge.flags, FE_INEXACT);
  const Rounded edge_rz = mpfr_fma_binary64(0x1.0000000000002p0, 0x0.fffffffffffffp-1022, -0x1p-1074, MPFR_RNDZ);
  EXPECT_TRUE(same_bits(0x0.fffffffffffffp-1022, edge_rz.value));
  EXPECT_EQ(edge_rz.flags, FE_INEXACT | FE_UNDERFLOW);
}

// Every kind of hard case in every mode: the same bits and exactly the same
// flags, and the fused multiply-subtract agrees with the fma of -c.
TEST(SoftFmaMpfr, AgreesBitForBitAndFlagForFlagInEveryMode) {
  constexpr int kPerKind = 150'000;
  for (const Mode& mode : kModes) {
    if (!flags::rounding_takes_effect(mode.fe))
      GTEST_SKIP() << "rounding " << mode.name << ": fesetround does not take effect on this target";
    sample::FmaCaseGenerator gen(20261223);
    int agreed = 0, disagreed = 0;
    for (std::size_t k = 0; k < std::size(sample::kFmaKinds); ++k) {
      int kind_agreed = 0;
      for (int i = 0; i < kPerKind; ++i) {
        const sample::FmaCase f = gen.next(sample::kFmaKinds[k]);
        const Rounded want = mpfr_fma_binary64(f.a, f.b, f.c, mode.mpfr);
        ASSERT_EQ(std::fesetround(mode.fe), 0);
        double got = 0, got_fms = 0;
        const int flags = flags_raised_by([&] { got = __kcos_fma(f.a, f.b, f.c); });
        const int flags_fms = flags_raised_by([&] { got_fms = __kcos_fms(f.a, f.b, -f.c); });
        std::fesetround(FE_TONEAREST);
        const bool ok = bits(got) == bits(want.value) && flags == want.flags &&
                        bits(got_fms) == bits(want.value) && flags_fms == want.flags;
        if (ok) {
          ++kind_agreed;
        } else if (++disagreed <= 10) {
          ADD_FAILURE() << mode.name << ", " << kKindNames[k] << ": fma(" << describe(f.a) << ", "
                        << describe(f.b) << ", " << describe(f.c) << ") = " << describe(got) << " ["
                        << flag_names(flags) << "], fms of -c " << describe(got_fms) << " ["
                        << flag_names(flags_fms) << "]; MPFR " << describe(want.value) << " ["
                        << flag_names(want.flags) << "]";
        }
      }
      std::printf("%-11s %-12s %d of %d agree\n", mode.name, kKindNames[k], kind_agreed, kPerKind);
      agreed += kind_agreed;
    }
    std::printf("%-11s all kinds    %d of %d agree\n", mode.name, agreed, agreed + disagreed);
    EXPECT_EQ(disagreed, 0) << mode.name;
  }
}

#endif

}  // namespace
}  // namespace kcos::test
