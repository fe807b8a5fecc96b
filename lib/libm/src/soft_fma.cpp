// SPDX-License-Identifier: MIT
// Correctly rounded fused multiply-add in integer arithmetic (see
// soft_fma.h for the contract).
//
// Special operands (NaN, infinity, zero) are left to the CPU's own
// arithmetic wherever one hardware operation gives the exact IEEE result,
// so NaN quieting, default NaNs and signed zeros are this CPU's own.  For
// finite non-zero operands the exact sum a*b + c is formed in 128 bits (the
// 106-bit product, the addend aligned to it, and a sticky bit for whatever
// is shifted out below), then rounded once:
//  - a normal result (exponent -968 .. 1023) is truncated to 53 bits, H,
//    and the discarded part summarised as L = (2*round_bit + sticky) quarters of
//    an ulp; the hardware addition H + L then rounds in the current mode
//    and raises inexact and overflow itself, since H + L and the exact sum
//    lie on the same side of every rounding boundary;
//  - results of magnitude 2^1024 or more overflow, through one hardware
//    multiplication that overflows in the current mode;
//  - results below 2^-968 are rounded here, in the mode fegetround
//    reports, and their flags raised with feraiseexcept.
#include "soft_fma.h"

#include <cfenv>
#include <cstdint>

#include "binary64.h"

namespace {

using std::uint64_t;

using kcos::binary64::bits;
using kcos::binary64::from_bits;
using kcos::binary64::kExponent;
using kcos::binary64::kFraction;
using kcos::binary64::kHidden;  // 2^52
using kcos::binary64::kQuiet;
using kcos::binary64::kSign;

// The flags, 0 on targets that have none (WebAssembly).
#ifdef FE_INEXACT
constexpr int kInexact = FE_INEXACT, kUnderflow = FE_UNDERFLOW, kInvalid = FE_INVALID;
#else
constexpr int kInexact = 0, kUnderflow = 0, kInvalid = 0;
#endif

// Tininess of an inexact result below 2^-1022, as this CPU's arithmetic
// detects it: after rounding (the result rounded to 53 bits with an
// unbounded exponent is still below 2^-1022) or before (the exact result
// is below 2^-1022).
#if defined(__x86_64__) || defined(__i386__) || defined(__mips__) || defined(__riscv)
constexpr bool kTininessAfterRounding = true;
#else
constexpr bool kTininessAfterRounding = false;
#endif

// Which bit pattern is a signalling NaN: the quiet bit (bit 51) clear,
// except on MIPS's legacy encoding, where it is set.
#if defined(__mips__) && !defined(__mips_nan2008)
constexpr bool kQuietBitSignals = true;
#else
constexpr bool kQuietBitSignals = false;
#endif

bool is_nan(uint64_t u) { return (u & ~kSign) > kExponent; }
bool is_signalling(uint64_t u) {
  return is_nan(u) && (((u & kQuiet) != 0) == kQuietBitSignals);
}

// An unsigned 128-bit integer, hi:lo.
struct U128 {
  uint64_t hi, lo;
};

U128 multiply(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 wide;
  const wide p = static_cast<wide>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  // Schoolbook on 32-bit halves, for 32-bit targets.
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
#endif
}

U128 shift_left(U128 x, int n) {  // 0 <= n < 128
  if (n == 0) return x;
  if (n >= 64) return {x.lo << (n - 64), 0};
  return {(x.hi << n) | (x.lo >> (64 - n)), x.lo << n};
}

U128 shift_right(U128 x, int n) {  // n >= 0
  if (n == 0) return x;
  if (n >= 128) return {0, 0};
  if (n >= 64) return {0, x.hi >> (n - 64)};
  return {x.hi >> n, (x.lo >> n) | (x.hi << (64 - n))};
}

bool is_zero(U128 x) { return (x.hi | x.lo) == 0; }

// The bits of x below bit n (n > 0).
U128 low_bits(U128 x, int n) {
  if (n >= 128) return x;
  if (n >= 64) return {x.hi & ((uint64_t{1} << (n - 64)) - 1), x.lo};
  return {0, x.lo & ((uint64_t{1} << n) - 1)};
}

// x >> n, with bit 0 set when a one bit was shifted out.
U128 shift_right_sticky(U128 x, int n) {
  U128 r = shift_right(x, n);
  if (n > 0 && !is_zero(low_bits(x, n))) r.lo |= 1;
  return r;
}

bool less(U128 a, U128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

U128 add(U128 a, U128 b) {
  const uint64_t lo = a.lo + b.lo;
  return {a.hi + b.hi + (lo < a.lo ? 1u : 0u), lo};
}

U128 subtract(U128 a, U128 b) {  // a >= b
  return {a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
}

int top_bit(U128 x) {  // x != 0
  return x.hi != 0 ? 127 - __builtin_clzll(x.hi) : 63 - __builtin_clzll(x.lo);
}

// A finite non-zero operand as m * 2^e with m in [2^52, 2^53).
struct Unpacked {
  uint64_t m;
  int e;
};

Unpacked unpack(uint64_t u) {
  const int biased = static_cast<int>((u & kExponent) >> 52);
  uint64_t m = u & kFraction;
  int e;
  if (biased == 0) {  // subnormal: normalise
    const int shift = __builtin_clzll(m) - 11;
    m <<= shift;
    e = -1074 - shift;
  } else {
    m |= kHidden;
    e = biased - 1075;
  }
  return {m, e};
}

// Whether discarding `rest` (the bits below the kept ones, `half` being
// the weight of the first discarded bit) rounds the kept magnitude, whose
// last bit is `odd`, up in rounding mode `mode` for a result of sign `neg`.
bool rounds_up(int mode, bool neg, bool odd, U128 rest, U128 half) {
  if (is_zero(rest)) return false;
  switch (mode) {
#ifdef FE_UPWARD
    case FE_UPWARD:
      return !neg;
#endif
#ifdef FE_DOWNWARD
    case FE_DOWNWARD:
      return neg;
#endif
#ifdef FE_TOWARDZERO
    case FE_TOWARDZERO:
      return false;
#endif
    default:  // to nearest, ties to even
      return less(half, rest) || (!less(rest, half) && odd);
  }
}

void raise_flags(int flags) {
  if (flags != 0) std::feraiseexcept(flags);
}

// +-2^1023 * 2: overflows in the current mode, raising overflow and
// inexact, to infinity or the largest finite number as the mode says.
// (Volatile: no compiler may fold it, whatever its floating-point options.)
double overflow(bool neg) {
  const volatile double big = neg ? -0x1p1023 : 0x1p1023;
  return big * 2.0;
}

// The sum r * 2^frame (r != 0, below 2^127) with sign neg, rounded.
double round_sum(bool neg, U128 r, int frame) {
  const uint64_t sign = neg ? kSign : 0;
  const int t = top_bit(r);
  const int e_top = frame + t;  // the exponent of the sum's leading bit
  if (e_top > 1023) return overflow(neg);
  // From here on, H's quarter ulp is a normal number.
  if (e_top >= -1022 + 54) {
    const int discard = t - 52;
    if (discard <= 0) {  // exact in 53 bits
      const uint64_t m = shift_left(r, -discard).lo;
      return from_bits(sign | ((static_cast<uint64_t>(e_top + 1022) << 52) + m));
    }
    const uint64_t m = shift_right(r, discard).lo;
    const double h = from_bits(sign | ((static_cast<uint64_t>(e_top + 1022) << 52) + m));
    const U128 rest = low_bits(r, discard);
    if (is_zero(rest)) return h;
    const U128 half = shift_left(U128{0, 1}, discard - 1);
    const uint64_t round_bit = less(rest, half) ? 0 : 1;
    const uint64_t sticky = is_zero(round_bit ? subtract(rest, half) : rest) ? 0 : 1;
    // L = (2*round_bit + sticky) * 2^(e_top - 54): 1, 2 or 3 quarters of H's
    // ulp, that is 2^(e_top - 54), 2^(e_top - 53) or 1.5 * 2^(e_top - 53).
    const uint64_t l = round_bit ? (static_cast<uint64_t>(e_top - 53 + 1023) << 52) | (sticky << 51)
                             : static_cast<uint64_t>(e_top - 54 + 1023) << 52;
    return h + from_bits(sign | l);
  }

  // Below 2^-968: the result is rounded here.  Keep 53 bits, or as many as
  // reach down to 2^-1074 when the result is subnormal.
  const int mode = std::fegetround();
  const int keep_from = e_top >= -1022 ? t - 52 : -1074 - frame;  // first kept bit
  uint64_t m;
  bool inexact = false;
  if (keep_from <= 0) {
    m = shift_left(r, -keep_from).lo;
  } else {
    const U128 kept = shift_right(r, keep_from);
    m = kept.lo;
    const U128 rest = low_bits(r, keep_from);
    inexact = !is_zero(rest);
    const U128 half = keep_from <= 128 ? shift_left(U128{0, 1}, keep_from - 1) : U128{~0ull, ~0ull};
    if (rounds_up(mode, neg, (m & 1) != 0, rest, half)) ++m;
  }
  bool tiny = e_top < -1022;
  if (tiny && kTininessAfterRounding && e_top == -1023 && t > 52) {
    // Does rounding to 53 bits, exponent unbounded, reach 2^-1022?
    const U128 rest = low_bits(r, t - 52);
    const U128 half = shift_left(U128{0, 1}, t - 53);
    const uint64_t m53 = shift_right(r, t - 52).lo;
    if (m53 == 2 * kHidden - 1 && rounds_up(mode, neg, true, rest, half)) tiny = false;
  }
  raise_flags((inexact ? kInexact : 0) | (inexact && tiny ? kUnderflow : 0));
  if (e_top >= -1022) {  // normal: 53 bits, perhaps carried to 2^53
    if (m == 2 * kHidden) return from_bits(sign | (static_cast<uint64_t>(e_top + 1023 + 1) << 52));
    return from_bits(sign | ((static_cast<uint64_t>(e_top + 1022) << 52) + m));
  }
  return from_bits(sign | m);  // subnormal, or 2^-1022 when m carried to 2^52
}

// a*b + c for finite non-zero a, b, c.
double fma_finite(uint64_t ua, uint64_t ub, uint64_t uc) {
  const Unpacked a = unpack(ua), b = unpack(ub), c = unpack(uc);
  const bool neg_p = ((ua ^ ub) & kSign) != 0, neg_c = (uc & kSign) != 0;
  // Product: 105 or 106 bits, moved up so its top bit is at 124 or 125.
  U128 p = shift_left(multiply(a.m, b.m), 20);
  int frame_p = a.e + b.e - 20;
  // Addend: top bit at 124.
  U128 q = shift_left(U128{0, c.m}, 72);
  int frame_q = c.e - 72;
  // Align to the larger frame; what leaves the smaller one goes into its
  // sticky bit, which only happens when it is too small to cancel more
  // than one leading bit.
  int frame;
  if (frame_p >= frame_q) {
    q = shift_right_sticky(q, frame_p - frame_q < 200 ? frame_p - frame_q : 200);
    frame = frame_p;
  } else {
    p = shift_right_sticky(p, frame_q - frame_p < 200 ? frame_q - frame_p : 200);
    frame = frame_q;
  }
  U128 r;
  bool neg;
  if (neg_p == neg_c) {
    r = add(p, q);
    neg = neg_p;
  } else if (less(p, q)) {
    r = subtract(q, p);
    neg = neg_c;
  } else {
    r = subtract(p, q);
    neg = neg_p;
  }
  if (is_zero(r)) {
    // Exact cancellation: +0, or -0 when rounding downward.
#ifdef FE_DOWNWARD
    if (std::fegetround() == FE_DOWNWARD) return -0.0;
#endif
    return 0.0;
  }
  return round_sum(neg, r, frame);
}

// The first NaN of x, y, z (at least one is NaN), quieted by the CPU's own
// arithmetic; invalid for any signalling operand.
double propagate_nan(double x, double y, double z) {
  const uint64_t ux = bits(x), uy = bits(y), uz = bits(z);
  const double first = is_nan(ux) ? x : is_nan(uy) ? y : z;
  if (is_signalling(ux) || is_signalling(uy) || is_signalling(uz)) raise_flags(kInvalid);
  return first + first;
}

// a*b + c with no NaN operand.
double fma_numbers(double a, double b, double c) {
  const uint64_t ua = bits(a), ub = bits(b), uc = bits(c);
  const uint64_t ea = ua & kExponent, eb = ub & kExponent, ec = uc & kExponent;
  // An infinite factor: the product is exact (infinite, or invalid for
  // inf*0), and so is its sum with c (invalid for inf - inf).
  if (ea == kExponent || eb == kExponent) return a * b + c;
  if (ec == kExponent) return c;  // finite product, infinite addend
  // A zero factor: the exact product is a signed zero, and the sum with c
  // follows the signed-zero rules of the current mode.
  if ((ua & ~kSign) == 0 || (ub & ~kSign) == 0) return a * b + c;
  // A zero addend: the result is the product, rounded once, with the sign
  // of the exact product even when it rounds to zero.
  if ((uc & ~kSign) == 0) return a * b;
  return fma_finite(ua, ub, uc);
}

bool any_nan(double a, double b, double c) {
  return is_nan(bits(a)) || is_nan(bits(b)) || is_nan(bits(c));
}

}  // namespace

extern "C" {

double __kcos_fma(double a, double b, double c) {
  if (any_nan(a, b, c)) return propagate_nan(a, b, c);
  return fma_numbers(a, b, c);
}

double __kcos_fms(double a, double b, double c) {
  if (any_nan(a, b, c)) return propagate_nan(a, b, c);
  return fma_numbers(a, b, -c);
}

}  // extern "C"
