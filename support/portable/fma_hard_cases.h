// SPDX-License-Identifier: MIT
// Seeded, reproducible hard cases for a fused multiply-add a*b + c: inputs
// where a wrong rounding, a lost sticky bit or a wrong flag shows.  Only
// std::mt19937_64 and bit arithmetic, so every platform draws the same
// triples.  Header-only: dependency-free programs use it too.
#ifndef KCOS_SUPPORT_FMA_HARD_CASES_H
#define KCOS_SUPPORT_FMA_HARD_CASES_H

#include <cstdint>
#include <random>

#include "binary64.h"

namespace kcos::sample {

struct FmaCase {
  double a, b, c;
};

enum class FmaKind {
  cancellation,  // c within a few ulps of -a*b: most leading bits cancel
  subnormal,     // a*b + c below 2^-1022: subnormal, halfway there, or rounding to 0 or 2^-1022
  halfway,       // a*b + c exactly halfway between two binary64 numbers, or one ulp of a*b off it
  overflow,      // a*b + c near or beyond the largest finite number
  tiny_addend,   // |c| far below ulp(a*b): only its sticky bit counts
  exact,         // short significands: a*b + c is a binary64 number
  any_bits,      // arbitrary finite bit patterns
};
inline constexpr FmaKind kFmaKinds[] = {FmaKind::cancellation, FmaKind::subnormal, FmaKind::halfway,
                                        FmaKind::overflow,     FmaKind::tiny_addend, FmaKind::exact,
                                        FmaKind::any_bits};

class FmaCaseGenerator {
 public:
  explicit FmaCaseGenerator(std::uint64_t seed) : rng_(seed) {}

  FmaCase next(FmaKind kind) {
    switch (kind) {
      case FmaKind::cancellation: {
        const double a = with_exponent(rng_(), 1023 + span(200) - 100);
        const double b = with_exponent(rng_(), 1023 + span(200) - 100);
        // -round(a*b), moved a few ulps: the exact sum is a*b's rounding
        // error, give or take a few ulps of the product.
        const double p = a * b;
        const auto moved = binary64::bits(p) + small(9) - 4;
        return {a, b, -binary64::from_bits(moved)};
      }
      case FmaKind::subnormal: {
        const int shape = span(3);
        if (shape == 1) {
          // c + k * 2^-1075 (k odd): halfway at the subnormals' precision.
          const double a = static_cast<double>((rng_() & 0xFFFFF) | 1) * 0x1p-60;
          const double c = binary64::from_bits(rng_() & (binary64::kSign | binary64::kFraction));
          return {(rng_() & 1) ? -a : a, 0x1p-1015, c};
        }
        if (shape == 2) {
          // Within a few 2^-1074 of 2^-1022, mostly below: tininess before
          // and after rounding differ here.
          const double a = binary64::from_bits(std::uint64_t{0x3FF0000000000000} + small(8));
          const double b = binary64::from_bits(std::uint64_t{0x0010000000000000} - small(8));
          const double c = binary64::from_bits(small(8) | (rng_() & binary64::kSign));
          return {a, b, c};
        }
        // Product exponents around -1022 to -1130, addends from subnormal
        // to just above the normal range, either sign.
        const int ea = span(600) + 300;
        const int eb = 1024 - ea - span(108);  // biased exponent of a*b: 1 down to -106
        const double a = with_exponent(rng_(), ea);
        const double b = with_exponent(rng_(), eb);
        std::uint64_t c = rng_() & (binary64::kSign | binary64::kFraction);
        if (rng_() & 1) c |= std::uint64_t(span(3)) << 52;  // exponent 0 (subnormal), 1 or 2
        return {a, b, binary64::from_bits(c)};
      }
      case FmaKind::halfway: {
        // c + k * ulp(c)/2 for odd k (|k| < 2^20): exactly halfway when the
        // product has no other bit; b one ulp off makes it just off halfway.
        const std::uint64_t cb = (rng_() & (binary64::kSign | binary64::kFraction)) | (std::uint64_t(span(1800) + 120) << 52);
        const double c = binary64::from_bits(cb);
        const int ec = static_cast<int>((cb >> 52) & 0x7FF);
        const double a = static_cast<double>((rng_() & 0xFFFFF) | 1) * ((rng_() & 1) ? -1.0 : 1.0);
        double b = binary64::from_bits(std::uint64_t(ec - 53) << 52);  // ulp(c)/2
        if (rng_() % 4 == 0) b = binary64::from_bits(binary64::bits(b) + small(3) - 1);
        return {a, b, c};
      }
      case FmaKind::overflow: {
        const int e = span(8);  // a*b up to 2^8 above or below 2^1024
        const double a = with_exponent(rng_(), 1023 + 500 + e);
        const double b = with_exponent(rng_(), 1023 + 524 - span(12) - span(2));
        const double c = with_exponent(rng_(), 2046 - span(3));
        return {a, b, c};
      }
      case FmaKind::tiny_addend: {
        const double a = with_exponent(rng_(), 1023 + span(100) - 50);
        const double b = with_exponent(rng_(), 1023 + span(100) - 50);
        const int ep = static_cast<int>((binary64::bits(a * b) >> 52) & 0x7FF);
        const int ec = ep - 54 - span(120);
        return {a, b, with_exponent(rng_(), ec < 0 ? 0 : ec)};
      }
      case FmaKind::exact: {
        // 26-bit significands: a*b has at most 52 bits; c on a nearby grid.
        const double a = short_significand(1023 + span(40) - 20, 26);
        const double b = short_significand(1023 + span(40) - 20, 26);
        const double c = short_significand(1023 + span(40) - 20, 20);
        return {a, b, c};
      }
      case FmaKind::any_bits:
      default:
        return {with_exponent(rng_(), span(2047)), with_exponent(rng_(), span(2047)),
                with_exponent(rng_(), span(2047))};
    }
  }

 private:
  // A uniform integer in [0, n).
  int span(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  std::uint64_t small(std::uint64_t n) { return rng_() % n; }

  // Random sign and fraction with biased exponent e (0 .. 2046: finite).
  static double with_exponent(std::uint64_t random, int e) {
    return binary64::from_bits((random & (binary64::kSign | binary64::kFraction)) | (std::uint64_t(e) << 52));
  }

  // A random number with biased exponent e and `bits` significant bits.
  double short_significand(int e, int bits) {
    const std::uint64_t fraction = (rng_() & binary64::kFraction) & ~((std::uint64_t{1} << (53 - bits)) - 1);
    return binary64::from_bits((rng_() & binary64::kSign) | (std::uint64_t(e) << 52) | fraction);
  }

  std::mt19937_64 rng_;
};

}  // namespace kcos::sample

#endif
