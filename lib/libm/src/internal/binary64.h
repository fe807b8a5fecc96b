// SPDX-License-Identifier: MIT
// A binary64 number as its 64-bit pattern: the pattern and back, and the
// masks of its fields.  The library's software fma and batch builds, the
// branch model, the sampler, kcos, the tests and the conformance program
// take them from here.
#ifndef KCOS_BINARY64_H
#define KCOS_BINARY64_H

#include <cstdint>

#include "math_private.h"

namespace kcos::binary64 {

inline constexpr std::uint64_t kSign = 0x8000000000000000;
inline constexpr std::uint64_t kExponent = 0x7FF0000000000000;
inline constexpr std::uint64_t kFraction = 0x000FFFFFFFFFFFFF;
// The significand's implicit leading bit, 2^52: the exponent field's lowest bit.
inline constexpr std::uint64_t kHidden = 0x0010000000000000;
// The fraction's top bit: set in a quiet NaN, except in MIPS's legacy encoding.
inline constexpr std::uint64_t kQuiet = 0x0008000000000000;
// Everything but the sign: the pattern of |x|.
inline constexpr std::uint64_t kMagnitude = ~kSign;
// The same in the high word (bits 63-32).
inline constexpr std::uint32_t kHighMagnitude = static_cast<std::uint32_t>(kMagnitude >> 32);

[[gnu::always_inline]] constexpr inline std::uint64_t bits(double d) {
  return kcos_bit_cast<std::uint64_t>(d);
}
[[gnu::always_inline]] constexpr inline double from_bits(std::uint64_t b) {
  return kcos_bit_cast<double>(b);
}

}  // namespace kcos::binary64

#endif
