// SPDX-License-Identifier: MIT
// The recorded worst cases (tests/worst_cases.txt, written by
// scripts/worst-cases.sh from kcos worst), compiled into the programs that
// check them: the conformance program (each result, bit for bit) and the
// MPFR tests (each error).
#ifndef KCOS_TESTS_WORST_CASES_H
#define KCOS_TESTS_WORST_CASES_H

#include <cstdint>

namespace kcos::test {

struct WorstCase {
  std::uint64_t x, y;     // head and tail
  const char* rounding;   // the mode of the kernel's call, as kRoundingNames names it
  std::uint64_t result;   // what the kernel returned
  double error_ulps;      // its error against MPFR's cos(x + y)
  const char* found_by;   // the search that found it
};

inline constexpr WorstCase kWorstCases[] = {
#include "worst_cases.inc"
};

}  // namespace kcos::test

#endif
