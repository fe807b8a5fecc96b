// SPDX-License-Identifier: MIT
// The software fma on every target: cases derived by hand (rounding, the
// flags, signed zeros, NaN propagation), and, where the C library is
// glibc (whose fma is correctly rounded and uses the CPU's own tininess
// rule), agreement with it on the seeded hard cases in every rounding mode
// that takes effect here.
#include <array>
#include <cfenv>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <limits>

#include "fma_hard_cases.h"
#include "soft_fma.h"
#include "test_support.h"

namespace kcos::test {
namespace {

struct Case {
  double a, b, c, want;
  int flags;
  const char* why;
};

// Whether this CPU's multiplication detects tininess before rounding: the
// largest subnormal times 1 + 2^-52 is 2^-1022 - 2^-1126, tiny before
// rounding and 2^-1022 after.
bool cpu_detects_tininess_before_rounding() {
  volatile double largest_subnormal = 0x0.fffffffffffffp-1022, factor = 0x1.0000000000001p0, product = 0;
  return (flags_raised_by([&] { product = largest_subnormal * factor; }) & FE_UNDERFLOW) != 0;
}

TEST(SoftFma, HandDerivedRoundingsAndFlags) {
  const double inf = std::numeric_limits<double>::infinity();
  const int underflow_if_before = cpu_detects_tininess_before_rounding() ? FE_UNDERFLOW : 0;
  const Case cases[] = {
      {0x1.0000000000001p0, 0x1p-53, 1.0, 0x1.0000000000001p0, FE_INEXACT,
       "1 + 2^-53 + 2^-105: just above halfway, rounds up"},
      {1.0, 0x1p-53, 1.0, 1.0, FE_INEXACT, "1 + 2^-53: halfway, to even"},
      {DBL_MAX, 2.0, -DBL_MAX, DBL_MAX, 0, "2 MAX - MAX = MAX exactly: no overflow"},
      {0x1p1023, 2.0, -0x1p970, inf, FE_OVERFLOW | FE_INEXACT,
       "2^1024 - 2^970: halfway between MAX (odd) and 2^1024"},
      {0x1.0000000000002p0, 0x0.fffffffffffffp-1022, -0x1p-1074, 0x1p-1022,
       FE_INEXACT | underflow_if_before,
       "2^-1022 - 2^-1125: rounds to 2^-1022 (tiny only before rounding)"},
      {0x1p-600, 0x1p-600, 0x1p-1074, 0x1p-1074, FE_INEXACT | FE_UNDERFLOW,
       "2^-1074 + 2^-1200: subnormal, inexact"},
      {0x1p-537, 0x1p-537, 0x1p-1074, 0x1p-1073, 0, "2^-1074 + 2^-1074: exact subnormal, no flag"},
      {3.0, 1.0 / 3.0, -1.0, -0x1p-54, 0, "3 * RN(1/3) - 1 = -2^-54 exactly"},
      {1.0, 1.0, -1.0, 0.0, 0, "exact cancellation: +0 to nearest"},
      {-0x1p-600, 0x1p-600, 0.0, -0.0, FE_INEXACT | FE_UNDERFLOW,
       "a product that rounds to zero keeps its sign"},
      {0.0, -1.0, 0.0, 0.0, 0, "-0 + +0 = +0 to nearest"},
      {0.0, -1.0, -0.0, -0.0, 0, "-0 + -0 = -0"},
      {DBL_MAX, DBL_MAX, -inf, -inf, 0, "finite product plus an infinity: no overflow"},
      {inf, 0.0, 1.0, std::numeric_limits<double>::quiet_NaN(), FE_INVALID, "inf * 0"},
      {inf, 1.0, -inf, std::numeric_limits<double>::quiet_NaN(), FE_INVALID, "inf - inf"},
      {inf, -2.0, 5.0, -inf, 0, "an infinite product"},
  };
  for (const Case& k : cases) {
    double got = 0;
    const int flags = flags_raised_by([&] { got = __kcos_fma(k.a, k.b, k.c); });
    EXPECT_TRUE(same_bits(k.want, got)) << k.why;
    EXPECT_EQ(flags, k.flags) << k.why << ": " << flag_names(flags);
  }
}

// What this CPU's own arithmetic makes of a NaN operand: x86 and Arm pass
// a quiet NaN on as it is; MIPS's legacy encoding gives its default NaN.
double passed_on(double nan) {
  volatile double v = nan;
  return v + v;
}

// The first NaN operand (as the CPU passes it on), the addend's only when
// no factor is NaN, as x86's fused instructions choose; the subtract form
// does not negate a NaN addend.
TEST(SoftFma, NanOperandsPropagateAsTheInstructionDoes) {
  const std::uint64_t q = kQuietNaN;
  const double n1 = from_bits(q ^ 1), n2 = from_bits(q ^ 2), n3 = from_bits(q ^ 3);
  const double n3_negative = -n3;
  const double inf = std::numeric_limits<double>::infinity();
#if defined(__x86_64__) || defined(__i386__)
  ASSERT_EQ(bits(passed_on(n1)), bits(n1)) << "x86 passes a quiet NaN on unchanged";
#endif
  EXPECT_EQ(bits(__kcos_fma(n1, n2, n3)), bits(passed_on(n1)));
  EXPECT_EQ(bits(__kcos_fma(1.0, n2, n3)), bits(passed_on(n2)));
  EXPECT_EQ(bits(__kcos_fma(1.0, 2.0, n3)), bits(passed_on(n3)));
  EXPECT_EQ(bits(__kcos_fms(1.0, 2.0, n3)), bits(passed_on(n3)));
  EXPECT_EQ(bits(__kcos_fms(1.0, 2.0, n3_negative)), bits(passed_on(n3_negative)));
  EXPECT_EQ(bits(__kcos_fms(n1, 2.0, n3)), bits(passed_on(n1)));
  // inf * 0 + qNaN: the qNaN, and no invalid.
  double got = 0;
  EXPECT_EQ(flags_raised_by([&] { got = __kcos_fma(inf, 0.0, n3); }), 0);
  EXPECT_EQ(bits(got), bits(passed_on(n3)));
  // A signalling operand anywhere raises invalid; the result is a NaN.
  const double s = from_bits(kSignallingNaN);
  for (const std::array<double, 3>& t : {std::array{s, 1.0, 1.0}, std::array{n1, s, 1.0}, std::array{n1, 2.0, s}}) {
    EXPECT_EQ(flags_raised_by([&] { got = __kcos_fma(t[0], t[1], t[2]); }), FE_INVALID);
    EXPECT_TRUE(std::isnan(got));
    EXPECT_EQ(flags_raised_by([&] { got = __kcos_fms(t[0], t[1], t[2]); }), FE_INVALID);
    EXPECT_TRUE(std::isnan(got));
  }
}

TEST(SoftFma, FollowsTheCurrentRoundingMode) {
  struct ModeCase { int mode; const char* name; double up, down; };
  // 1 + 2^-60 and -(1 + 2^-60), rounded.
  const ModeCase modes[] = {{FE_UPWARD, "upward", 0x1.0000000000001p0, -1.0},
                            {FE_DOWNWARD, "downward", 1.0, -0x1.0000000000001p0},
                            {FE_TOWARDZERO, "toward zero", 1.0, -1.0}};
  for (const ModeCase& m : modes) {
    if (!flags::rounding_takes_effect(m.mode)) {
      std::printf("SKIPPED rounding %s: fesetround does not take effect on this target\n", m.name);
      continue;
    }
    std::fesetround(m.mode);
    const double up = __kcos_fma(0x1p-30, 0x1p-30, 1.0), down = __kcos_fma(-0x1p-30, 0x1p-30, -1.0);
    const double zero = __kcos_fma(1.0, 1.0, -1.0);
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(same_bits(m.up, up)) << m.name;
    EXPECT_TRUE(same_bits(m.down, down)) << m.name;
    EXPECT_TRUE(same_bits(m.mode == FE_DOWNWARD ? -0.0 : 0.0, zero)) << m.name << ": exact cancellation";
  }
}

#if defined(__GLIBC__)
TEST(SoftFma, AgreesWithGlibcFmaOnHardCases) {
  // Called through a pointer the compiler cannot see through: inlined as an
  // instruction (aarch64, ...), the fma could move out of the flag capture.
  double (*volatile glibc_fma)(double, double, double) = &::fma;
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (const int mode : modes) {
    if (!flags::rounding_takes_effect(mode)) {
      std::printf("SKIPPED rounding mode %d: fesetround does not take effect on this target\n", mode);
      continue;
    }
    sample::FmaCaseGenerator gen(7);
    int disagreed = 0;
    for (const sample::FmaKind kind : sample::kFmaKinds) {
      for (int i = 0; i < 20'000; ++i) {
        const sample::FmaCase f = gen.next(kind);
        double want = 0, got = 0;
        std::fesetround(mode);
        const int want_flags = flags_raised_by([&] { want = glibc_fma(f.a, f.b, f.c); });
        const int got_flags = flags_raised_by([&] { got = __kcos_fma(f.a, f.b, f.c); });
        std::fesetround(FE_TONEAREST);
        if ((bits(want) != bits(got) || want_flags != got_flags) && ++disagreed <= 5) {
          ADD_FAILURE() << "mode " << mode << ": fma(" << describe(f.a) << ", " << describe(f.b) << ", "
                        << describe(f.c) << ") = " << describe(got) << " [" << flag_names(got_flags)
                        << "], glibc " << describe(want) << " [" << flag_names(want_flags) << "]";
        }
      }
    }
    EXPECT_EQ(disagreed, 0) << "mode " << mode;
  }
}
#endif

}  // namespace
}  // namespace kcos::test
