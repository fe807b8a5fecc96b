// SPDX-License-Identifier: MIT
// The recorded worst cases (tests/worst_cases.txt) against MPFR: one for
// each piece and rounding mode, each inside the contract and its piece,
// each error the recorded one, below the bound proved for its piece and
// mode (proofs/proved_bounds.txt) but within 0.02 ulp of it, so the proof
// stays tight, and, to nearest, below one ulp.  The
// conformance program checks their results bit for bit.
#include <string>

#include "contract_sampler.h"
#include "k_cos_branches.h"
#include "mpfr_reference.h"
#include "rounding_modes.h"
#include "test_support.h"
#include "tools/proved_bounds.h"
#include "worst_cases.h"

namespace kcos::test {
namespace {

TEST(WorstCases, ErrorsAreTheRecordedOnes) {
  for (const WorstCase& w : kWorstCases) {
    const double x = from_bits(w.x), y = from_bits(w.y);
    const std::string what = hex(w.x) + " " + hex(w.y) + " " + w.rounding + " (" + w.found_by + ")";
    const auto mode = rounding_from_name(w.rounding);
    ASSERT_TRUE(mode) << what;
    EXPECT_TRUE(sample::head_in_contract(x) && sample::tail_in_contract(x, y)) << what;
    const std::string piece(piece_name(piece_of(x)));
    EXPECT_NE(std::string(w.found_by).find("--branch " + piece + " "), std::string::npos) << what;
    EXPECT_EQ(ref::ulp_error(x, y, from_bits(w.result)), w.error_ulps) << what;
    EXPECT_LT(w.error_ulps, proved_bound(piece_of(x), *mode)) << what;
    EXPECT_LE(proved_bound(piece_of(x), *mode) - w.error_ulps, 0.02) << what;
    if (*mode == Rounding::nearest) {
      EXPECT_LT(w.error_ulps, 1.0) << what;
    }
  }
}

TEST(WorstCases, OneForEachPieceAndRoundingMode) {
  for (const auto& [piece_label, piece] : kPieceNames) {
    for (const auto& [mode_label, mode] : kRoundingNames) {
      int found = 0;
      for (const WorstCase& w : kWorstCases) {
        if (piece_of(from_bits(w.x)) == piece && rounding_from_name(w.rounding) == mode) ++found;
      }
      EXPECT_EQ(found, 1) << piece_label << ", " << mode_label;
    }
  }
}

}  // namespace
}  // namespace kcos::test
