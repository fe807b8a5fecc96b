// SPDX-License-Identifier: MIT
// The branch model (k_cos_branches.h), its branches and pieces, against
// the kernel's published thresholds.  The bit patterns below are written
// out on purpose, from the kernel's description, as an independent check
// of the named constants.
#include <cmath>
#include <iterator>
#include <limits>

#include "k_cos_branches.h"
#include "k_cos_eval.h"
#include "name_table.h"
#include "test_support.h"

namespace kcos::test {
namespace {

struct PieceCase {
  const char* name;
  Piece piece;
  std::uint64_t lo, hi;  // its first and last non-negative head
};

constexpr PieceCase kPieces[] = {
    {"tiny", Piece::tiny, 0x0000000000000000, 0x3E3FFFFFFFFFFFFF},
    {"narrow", Piece::narrow, 0x3E40000000000000, 0x3FD33332FFFFFFFF},
    {"wide-low", Piece::wide_low, 0x3FD3333300000000, 0x3FDFFFFFFFFFFFFF},
    {"wide-high", Piece::wide_high, 0x3FE0000000000000, 0x3FE90000FFFFFFFF},
    {"fixed", Piece::fixed, 0x3FE9000100000000, 0x3FE921FB54442D18},
};

TEST(BranchModel, PiecesFollowTheKernelsThresholds) {
  for (const PieceCase& c : kPieces) {
    EXPECT_EQ(value_named(kPieceNames, c.name), c.piece);
    EXPECT_EQ(piece_name(c.piece), c.name);
    const Heads h = heads_of(c.piece);
    EXPECT_EQ(bits(h.lo), c.lo) << c.name;
    EXPECT_EQ(bits(h.hi), c.hi) << c.name;
  }
  EXPECT_FALSE(value_named(kPieceNames, "wide"));
  EXPECT_FALSE(value_named(kPieceNames, "wide_low"));
}

// Each piece's first and last head, either sign, and their neighbours
// outside it, take the piece the kernel's tests give.
TEST(BranchModel, PieceOfEveryEdge) {
  for (std::size_t k = 0; k < std::size(kPieces); ++k) {
    const PieceCase& c = kPieces[k];
    for (const double sign : {1.0, -1.0}) {
      EXPECT_EQ(piece_of(sign * from_bits(c.lo)), c.piece) << c.name;
      EXPECT_EQ(piece_of(sign * from_bits(c.hi)), c.piece) << c.name;
      if (k > 0) {
        EXPECT_EQ(piece_of(sign * from_bits(c.lo - 1)), kPieces[k - 1].piece) << c.name;
      }
      if (k + 1 < std::size(kPieces)) {
        EXPECT_EQ(piece_of(sign * from_bits(c.hi + 1)), kPieces[k + 1].piece) << c.name;
      }
    }
  }
  // The kernel sends what is past pi/4, infinities and NaNs through the
  // fixed piece (qx = 0.28125).
  const double inf = std::numeric_limits<double>::infinity();
  for (const double x : {1.0, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(piece_of(x), Piece::fixed) << describe(x);
  }
  EXPECT_EQ(piece_of(0x1p-1074), Piece::tiny);
}

TEST(BranchModel, AbsoluteHighWord) {
  EXPECT_EQ(abs_high_word(1.0), 0x3FF00000);
  EXPECT_EQ(abs_high_word(-0.78125), 0x3FE90000);
  EXPECT_EQ(abs_high_word(-0.0), 0);
  EXPECT_EQ(abs_high_word(from_bits(0xFFF8000000000001)), 0x7FF80000);  // a NaN
}

// The kernel's three branches, and the split term each piece of the wide
// one takes: qx = |x|/4 with the low word cleared, or 0.28125.
TEST(BranchModel, KernelBranchesAndSplitTerms) {
  EXPECT_EQ(branch_name(Piece::tiny), "tiny");
  EXPECT_EQ(branch_name(Piece::narrow), "narrow");
  for (const Piece p : {Piece::wide_low, Piece::wide_high, Piece::fixed}) {
    EXPECT_TRUE(has_split_term(p));
    EXPECT_EQ(branch_name(p), "wide");
  }
  EXPECT_FALSE(has_split_term(Piece::tiny));
  EXPECT_FALSE(has_split_term(Piece::narrow));
  EXPECT_TRUE(same_bits(0.28125, double_from_words(kFixedSplitHighWord, 0)));
  EXPECT_TRUE(same_bits(0.0, split_term(abs_high_word(from_bits(0x3FD33332FFFFFFFF)))));
  EXPECT_TRUE(same_bits(from_bits(0x3FB3333300000000), split_term(abs_high_word(from_bits(0x3FD3333300000000)))));
  EXPECT_TRUE(same_bits(0.125, split_term(abs_high_word(-0.5))));
  EXPECT_TRUE(same_bits(0.1953125, split_term(abs_high_word(from_bits(0x3FE90000FFFFFFFF)))));
  EXPECT_TRUE(same_bits(0.28125, split_term(abs_high_word(from_bits(0x3FE9000100000000)))));
  EXPECT_TRUE(same_bits(from_bits(0x3FE921FB54442D18), kPiOver4));
}

}  // namespace
}  // namespace kcos::test
