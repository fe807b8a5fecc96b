// SPDX-License-Identifier: MIT
// Private helpers of the math library: binary64 values viewed as words.
#ifndef KCOS_MATH_PRIVATE_H
#define KCOS_MATH_PRIVATE_H

#include <bit>  // std::endian
#include <cstdint>
#include <limits>
#include <type_traits>

// The fixed-width names the kernel uses.  glibc (and the BSDs) declare them
// in <sys/types.h>; elsewhere (MinGW, WebAssembly's C library) they are
// defined here from <cstdint>.
#if defined(__GLIBC__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) || \
    defined(__APPLE__)
#  include <sys/types.h>
#else
typedef std::int32_t __int32_t;
typedef std::uint32_t u_int32_t;
typedef std::uint64_t u_int64_t;
#endif
static_assert(sizeof(__int32_t) == 4 && sizeof(u_int32_t) == 4 && sizeof(u_int64_t) == 8);

// The library's one bit cast: the compiler's builtin, on which std::bit_cast
// is built, so that it also serves where the standard library has no
// std::bit_cast (libc++ 13, emscripten's).  Usable in constant expressions.
template <class To, class From>
[[gnu::always_inline]] constexpr inline To kcos_bit_cast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559,
              "binary64 doubles are required");

// The two 32-bit halves of a binary64 bit pattern, declared in the host's
// memory order so that msw is always bits 63-32 and lsw bits 31-0.
struct ieee_double_words_big {
  u_int32_t msw;
  u_int32_t lsw;
};
struct ieee_double_words_little {
  u_int32_t lsw;
  u_int32_t msw;
};
static_assert(std::endian::native == std::endian::big ||
                  std::endian::native == std::endian::little,
              "mixed-endian hosts are not supported");
using ieee_double_words =
    std::conditional_t<std::endian::native == std::endian::big,
                       ieee_double_words_big, ieee_double_words_little>;

// Three views of the same 8 bytes.  Only the member last written is read:
// the other views are filled with kcos_bit_cast, never read through.
typedef union {
  double value;
  ieee_double_words parts;
  struct {
    u_int64_t w;
  } xparts;
} ieee_double_shape_type;

static_assert(sizeof(ieee_double_shape_type) == 8);

// Bits 63-32 of d, sign bit included.  Plain moves: no arithmetic, no flags.
[[gnu::always_inline]] constexpr inline u_int32_t high_word_of(double d) {
  ieee_double_shape_type gh_u{};
  gh_u.parts = kcos_bit_cast<ieee_double_words>(d);
  return gh_u.parts.msw;
}

// The binary64 whose bit pattern is hi:lo.  Exact: it builds whatever the
// pattern encodes, NaN payloads included.
[[gnu::always_inline]] constexpr inline double double_from_words(u_int32_t hi,
                                                                 u_int32_t lo) {
  ieee_double_shape_type iw_u{};
  iw_u.parts.msw = hi;
  iw_u.parts.lsw = lo;
  return kcos_bit_cast<double>(iw_u.parts);
}

#endif
