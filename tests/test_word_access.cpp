// SPDX-License-Identifier: MIT
// Word access: high_word_of and double_from_words against hand-derived bit
// patterns, NaN pass-through, and the round-trip over random word pairs.
#include <random>

#include "math_private.h"
#include "test_support.h"

namespace kcos::test {
namespace {

// Worked value: 0.78125 is 1.5625 * 2^-1, so the exponent field is 0x3FE and the fraction 0.5625 =
// 9/16 gives the next digit, 0x3FE90000.
TEST(WordAccess, HighWordOfKnownValues) {
  struct Case { double d; u_int32_t high; };
  const Case cases[] = {
      {1.0, 0x3FF00000},
      {0.78125, 0x3FE90000},
      {-0.0, 0x80000000},
      {0.0, 0x00000000},
      {-2.0, 0xC0000000},
      {from_bits(0x000FFFFFFFFFFFFF), 0x000FFFFF},  // largest subnormal
      {from_bits(0x3FE921FB54442D18), 0x3FE921FB},  // pi/4
  };
  for (const Case& c : cases)
    EXPECT_EQ(high_word_of(c.d), c.high) << describe(c.d);
}

TEST(WordAccess, DoubleFromWordsKnownValues) {
  struct Case { u_int32_t hi, lo; double d; };
  // The last two rows pin the low word: swapped arguments would turn 0x1p-1074 into 0x1p-1042, and
  // 0x9999999A has its top bit set, so sign extension would spoil the high half.
  const Case cases[] = {
      {0x3FD20000, 0, 0.28125},
      {0x3E400000, 0, 0x1p-27},
      {0x3FB33333, 0, from_bits(0x3FB3333300000000)},
      {0x3FC90000, 0, 0.1953125},
      {0x80000000, 0, -0.0},
      {0x00000000, 1, 0x1p-1074},
      {0x3FB99999, 0x9999999A, 0.1},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(same_bits(c.d, double_from_words(c.hi, c.lo))) << std::hex << c.hi << ":" << c.lo;
}

// NaNs keep their sign and payload (quiet and signalling), and no flag is
// raised by either operation.
TEST(WordAccess, NaNsPassThroughUnchangedAndRaiseNothing) {
  // The third pattern is a NaN only through its low word; its high word equals that of the last
  // pattern, which is infinity.
  const std::uint64_t patterns[] = {0x7FF8000000000000, 0xFFF8000000000001,
                                    0x7FF0000000000001, 0xFFF4000000C0FFEE,
                                    0x7FF0000000000000};
  for (const std::uint64_t p : patterns) {
    const auto hi = static_cast<u_int32_t>(p >> 32);
    const auto lo = static_cast<u_int32_t>(p);
    double d = 0;
    u_int32_t h = 0;
    const int flags = flags_raised_by([&] {
      d = double_from_words(hi, lo);
      h = high_word_of(d);
    });
    // Compared as integers because same_bits accepts any NaN for any other and would miss a
    // changed payload or sign.
    EXPECT_EQ(bits(d), p) << hex(p);
    EXPECT_EQ(h, hi) << hex(p);
    EXPECT_EQ(flags, 0) << flag_names(flags);
  }
}

TEST(WordAccess, HighWordRoundTripsForEveryFiniteEncoding) {
  std::mt19937_64 rng(20261222);
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint64_t r = rng();
    const auto h = static_cast<u_int32_t>(r >> 32);
    const auto l = static_cast<u_int32_t>(r);
    // An all-ones exponent means infinity or NaN, about 1 draw in 2048; zeros and subnormals stay
    // in.
    if ((h & 0x7FF00000) == 0x7FF00000) continue;  // not finite
    ASSERT_EQ(high_word_of(double_from_words(h, l)), h) << hex(r);
    ASSERT_EQ(bits(double_from_words(h, l)), r) << hex(r);
  }
}

}  // namespace
}  // namespace kcos::test
