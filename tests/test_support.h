// Small helpers shared by the tests: bit patterns, bitwise comparison and
// exception-flag capture.
#ifndef KCOS_TESTS_TEST_SUPPORT_H
#define KCOS_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kcos::test {

inline std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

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

inline std::string flag_names(int flags) {
  if (flags == 0) return "none";
  std::string s;
  const std::pair<int, const char*> names[] = {
      {FE_INEXACT, "inexact"}, {FE_UNDERFLOW, "underflow"}, {FE_OVERFLOW, "overflow"},
      {FE_DIVBYZERO, "divbyzero"}, {FE_INVALID, "invalid"}};
  for (const auto& [f, n] : names)
    if (flags & f) {
      if (!s.empty()) s += '|';
      s += n;
    }
  return s;
}

// The exception flags raised by f(), starting from none raised.
template <class F>
int flags_raised_by(F&& f) {
  std::feclearexcept(FE_ALL_EXCEPT);
  f();
  return std::fetestexcept(FE_ALL_EXCEPT);
}

}  // namespace kcos::test

#endif
