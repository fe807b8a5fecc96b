// SPDX-License-Identifier: MIT
// The kernel's branches and the proof's pieces: the thresholds on ix (the
// high word of |x|) that choose them, the split term and its constants,
// the piece of a head and the heads of a piece, and their names.  The
// kernel, its batch form, the proofs, the sampler, kcos and the tests all
// take them from here.
//
// Non-negative binary64 numbers order like their bit patterns, so ix < T is
// |x| < the number whose high word is T and low word 0; the low word of x
// never enters a decision.  The kernel has three branches: tiny (result 1),
// narrow (qx = 0) and wide.  The proofs bound, and kcos worst searches, the
// error over five pieces: tiny, narrow, and the wide branch in three, where
// its split term qx changes form: from x below 0.5 (wide-low), from x from
// 0.5 on (wide-high: x/4, and with it the quantum of qx, moves up a
// binade), and qx = 0.28125 (fixed).
#ifndef KCOS_K_COS_BRANCHES_H
#define KCOS_K_COS_BRANCHES_H

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "binary64.h"
#include "math_private.h"

namespace kcos {

// Thresholds on ix.
constexpr __int32_t kTinyBelow = 0x3E400000;        // |x| < 2^-27: the result is 1
constexpr __int32_t kNarrowBelow = 0x3FD33333;      // |x| < 0x1.33333p-2 (0.2999999523162841796875): qx = 0
constexpr __int32_t kWideHighFrom = 0x3FE00000;     // |x| >= 0.5: wide-high
constexpr __int32_t kFixedSplitAbove = 0x3FE90000;  // |x| >= 0x1.90001p-1 (0.781250476837158203125): qx = 0.28125

// The split term qx of the wide branch.  Below kFixedSplitAbove its high
// word is ix - kQuarterStep over a zero low word: the biased exponent,
// from bit 20 of the high word, lowered by 2, so qx is |x|/4 with the low
// 32 fraction bits cleared.  Above, its high word is kFixedSplitHighWord.
constexpr __int32_t kQuarterStep = 0x00200000;
constexpr u_int32_t kFixedSplitHighWord = 0x3FD20000;  // 0.28125

// The largest head of the contract, pi/4 rounded to nearest.
constexpr u_int64_t kPiOver4Bits = 0x3FE921FB54442D18;  // 0x1.921fb54442d18p-1
constexpr double kPiOver4 =
    double_from_words(static_cast<u_int32_t>(kPiOver4Bits >> 32), static_cast<u_int32_t>(kPiOver4Bits));

// The high word of |x|: high_word_of(x) with the sign bit cleared.
[[gnu::always_inline]] constexpr inline __int32_t abs_high_word(double x) {
  return static_cast<__int32_t>(high_word_of(x) & binary64::kHighMagnitude);
}

// The split term qx for ix, the high word of |x| (|x| >= 2^-27).  The
// narrow range is the wide formula with qx = 0: a = 1 - 0 = 1 and
// hz = 0.5*z - 0 = 0.5*z exactly, which is 1 - (0.5*z - s) to the bit.
// Otherwise qx is |x|/4 with the low 32 fraction bits cleared (at most 21
// significant bits, in [0x1.33333p-4, 0x1.9p-3], so a = 1 - qx is exact),
// or 0.28125 above kFixedSplitAbove.  The high word of qx is chosen with
// masks rather than branches, which mispredict on mixed inputs.
[[gnu::always_inline]] inline double split_term(__int32_t ix) {
  const u_int32_t fixed_split = 0u - static_cast<u_int32_t>(ix > kFixedSplitAbove);  // all ones or 0
  const u_int32_t wide = 0u - static_cast<u_int32_t>(ix >= kNarrowBelow);
  const u_int32_t from_x = static_cast<u_int32_t>(ix - kQuarterStep);
  const u_int32_t qx_high = ((from_x & ~fixed_split) | (kFixedSplitHighWord & fixed_split)) & wide;
  return double_from_words(qx_high, 0);
}

// The proof's pieces, in the order of the heads they take.
enum class Piece { tiny, narrow, wide_low, wide_high, fixed };

// One name each, in the order of the enum.
constexpr std::array<std::pair<std::string_view, Piece>, 5> kPieceNames{{
    {"tiny", Piece::tiny},
    {"narrow", Piece::narrow},
    {"wide-low", Piece::wide_low},
    {"wide-high", Piece::wide_high},
    {"fixed", Piece::fixed},
}};

constexpr std::string_view piece_name(Piece p) {
  return kPieceNames[static_cast<std::size_t>(p)].first;
}

// The kernel's branch of a piece: tiny, narrow, or wide for the three
// pieces with a split term.
constexpr bool has_split_term(Piece p) { return p != Piece::tiny && p != Piece::narrow; }
constexpr std::string_view branch_name(Piece p) {
  return has_split_term(p) ? std::string_view("wide") : piece_name(p);
}

// The piece of head x, by the kernel's integer tests.  A NaN or an
// infinite x is fixed, as in the kernel.
[[gnu::always_inline]] constexpr inline Piece piece_of(double x) {
  const __int32_t ix = abs_high_word(x);
  if (ix < kTinyBelow) return Piece::tiny;
  if (ix < kNarrowBelow) return Piece::narrow;
  if (ix < kWideHighFrom) return Piece::wide_low;
  if (ix <= kFixedSplitAbove) return Piece::wide_high;
  return Piece::fixed;
}

// The heads 0 <= lo <= x <= hi of a piece (negative heads mirror them).
struct Heads {
  double lo, hi;
};

constexpr Heads heads_of(Piece p) {
  // The first head with high word t, and the head before it: all are
  // positive and finite, so the one before is one bit pattern lower.
  const auto first = [](__int32_t t) { return double_from_words(static_cast<u_int32_t>(t), 0); };
  const auto before = [](__int32_t t) { return double_from_words(static_cast<u_int32_t>(t - 1), 0xFFFFFFFF); };
  switch (p) {
    case Piece::tiny: return {0.0, before(kTinyBelow)};
    case Piece::narrow: return {first(kTinyBelow), before(kNarrowBelow)};
    case Piece::wide_low: return {first(kNarrowBelow), before(kWideHighFrom)};
    case Piece::wide_high: return {first(kWideHighFrom), before(kFixedSplitAbove + 1)};
    case Piece::fixed: break;
  }
  return {first(kFixedSplitAbove + 1), kPiOver4};
}

}  // namespace kcos

#endif
