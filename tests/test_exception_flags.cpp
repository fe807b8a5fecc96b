// SPDX-License-Identifier: MIT
// Exception flags, checked both ways: what must be raised is, and nothing
// else is.  This file is compiled so that the compiler keeps every
// floating-point operation and flag test where it is written.
#include <limits>

#include "kcos.h"
#include "test_support.h"

namespace kcos::test {
namespace {

struct FlagCase {
  const char* what;
  std::uint64_t x, y;
  int expected;
};

// Zeros raise nothing; every other tiny head raises inexact alone, whatever
// the tail (even a NaN or an infinity, which the tiny branch never reads).
const FlagCase kTinyCases[] = {
    {"+0", 0x0000000000000000, 0x0000000000000000, 0},
    {"-0", 0x8000000000000000, 0x0000000000000000, 0},
    {"+0, NaN tail", 0x0000000000000000, kQuietNaN, 0},
    {"-0, signalling NaN tail", 0x8000000000000000, kSignallingNaN, 0},
    {"2^-28", 0x3E30000000000000, 0x0000000000000000, FE_INEXACT},
    {"-2^-28", 0xBE30000000000000, 0x0000000000000000, FE_INEXACT},
    {"last tiny, y = 1e-30", 0x3E3FFFFFFFFFFFFF, 0x39B4484BFEEBC2A0, FE_INEXACT},
    {"smallest subnormal", 0x0000000000000001, 0x0000000000000000, FE_INEXACT},
    {"largest subnormal, negative", 0x800FFFFFFFFFFFFF, 0x0000000000000000, FE_INEXACT},
    {"smallest normal, infinite tail", 0x0010000000000000, 0x7FF0000000000000, FE_INEXACT},
    {"2^-1000, signalling NaN tail", 0x0170000000000000, kSignallingNaN, FE_INEXACT},
};

TEST(ExceptionFlags, TinyBranchRaisesExactlyInexactForNonZero) {
  for (const FlagCase& c : kTinyCases) {
    double r = 0;
    const int raised = flags_raised_by([&] { r = __kernel_cos(from_bits(c.x), from_bits(c.y)); });
    EXPECT_EQ(raised, c.expected) << c.what << ": raised " << flag_names(raised)
                                  << ", expected " << flag_names(c.expected);
    EXPECT_TRUE(same_bits(1.0, r)) << c.what;
  }
}

// Polynomial branches on ordinary arguments: the result is inexact, and no
// intermediate underflows or overflows.  The heads include each piece's first
// (published edges, written out).
TEST(ExceptionFlags, PolynomialBranchesRaiseOnlyInexact) {
  const std::uint64_t heads[] = {0x3E40000000000000, 0x3FB999999999999A, 0x3FD3333300000000,
                                 0x3FE0000000000000, 0x3FE9000100000000, 0xBFE921FB54442D18};
  for (const std::uint64_t x : heads) {
    const int raised = flags_raised_by([&] { (void)__kernel_cos(from_bits(x), 0x1p-80); });
    EXPECT_EQ(raised, FE_INEXACT) << hex(x) << ": raised " << flag_names(raised);
  }
}

// The kernel never clears a flag: whatever was raised before survives the
// call, on every branch, including the one that raises nothing itself.
TEST(ExceptionFlags, EarlierFlagsSurviveTheCall) {
  const int earlier[] = {FE_DIVBYZERO, FE_INVALID, FE_OVERFLOW | FE_UNDERFLOW, FE_INEXACT};
  const double heads[] = {0.0, 0x1p-30, 0.1, 0.5, 0.785};
  for (const int f : earlier) {
    for (const double x : heads) {
      std::feclearexcept(FE_ALL_EXCEPT);
      std::feraiseexcept(f);
      (void)__kernel_cos(x, 0.0);
      EXPECT_EQ(std::fetestexcept(f), f) << flag_names(f) << " lost at x = " << x;
    }
  }
}

TEST(ExceptionFlags, SignallingNaNHeadRaisesInvalid) {
  double r = 0;
  const int raised =
      flags_raised_by([&] { r = __kernel_cos(from_bits(kSignallingNaN), 0.0); });
  EXPECT_TRUE(std::isnan(r));
  EXPECT_TRUE(raised & FE_INVALID) << flag_names(raised);
}

}  // namespace
}  // namespace kcos::test
