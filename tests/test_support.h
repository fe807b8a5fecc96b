// SPDX-License-Identifier: MIT
// Small helpers shared by the tests: bit patterns, bitwise comparison and
// exception-flag capture.
#ifndef KCOS_TESTS_TEST_SUPPORT_H
#define KCOS_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "binary64.h"
#include "fenv_flags.h"

namespace kcos::test {

using binary64::bits;
using binary64::from_bits;

// This platform's own NaNs: MIPS's legacy encoding gives the quiet bit the
// opposite meaning, so no fixed bit pattern is signalling everywhere.
static_assert(std::numeric_limits<double>::has_signaling_NaN);
inline constexpr std::uint64_t kSignallingNaN = bits(std::numeric_limits<double>::signaling_NaN());
inline constexpr std::uint64_t kQuietNaN = bits(std::numeric_limits<double>::quiet_NaN());

inline std::string hex(std::uint64_t b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(b));
  return buf;
}

inline std::string describe(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s (%a)", hex(bits(d)).c_str(), d);
  return buf;
}

// Same bits, except that any NaN matches any NaN; +0 and -0 differ.
inline ::testing::AssertionResult same_bits(double expected, double got) {
  if ((std::isnan(expected) && std::isnan(got)) || bits(expected) == bits(got))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << describe(expected) << ", got " << describe(got);
}

inline std::string flag_names(int flags) { return flags::names(flags); }

template <class F>
int flags_raised_by(F&& f) {
  return flags::raised_by(std::forward<F>(f));
}

}  // namespace kcos::test

#endif
