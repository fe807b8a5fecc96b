// SPDX-License-Identifier: MIT
// The kernel measured in every rounding mode: the mode is set around the
// kernel's calls only (never around the sampler's or MPFR's arithmetic),
// the reference is rounded the same way, and the errors stay within the
// bounds proved for each mode.
#include <cfenv>

#include "accuracy_sweep.h"
#include "measure/evaluation.h"
#include "mpfr_reference.h"
#include "tools/proved_bounds.h"
#include "test_support.h"

namespace kcos::test {
namespace {


constexpr Rounding kDirected[] = {Rounding::upward, Rounding::downward, Rounding::toward_zero};

// Every test here runs the kernel in directed modes: where fesetround does
// not take effect they would silently measure rounding to nearest.
class RoundingModes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Rounding mode : kDirected) {
      if (!rounding_available(mode))
        GTEST_SKIP() << "rounding " << rounding_title(mode)
                     << ": fesetround does not take effect on this target";
    }
  }
};

TEST_F(RoundingModes, TheModeIsRestoredAfterEachCall) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  for (const Rounding mode : kDirected) {
    kernel_in_mode(0.5, 0x1p-60, mode);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << rounding_title(mode);
    tool::evaluate(0.7, 0.0, mode);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << rounding_title(mode);
  }
}

// The tiny branch returns exactly 1 in every mode.  So a sweep of it must
// find the very same inputs and errors in every mode: any arithmetic of
// the sampler or of MPFR done in the kernel's mode would change them.
TEST_F(RoundingModes, TheSamplerAndMpfrRunToNearest) {
  sweep::Options o;
  o.region = sample::Region::tiny;
  o.samples = 50'000;
  o.bins = 16;
  const sweep::Report nearest = sweep::run(o);
  for (const Rounding mode : kDirected) {
    o.rounding = mode;
    const sweep::Report r = sweep::run(o);
    EXPECT_EQ(r.histogram, nearest.histogram) << rounding_title(mode);
    EXPECT_EQ(bits(r.worst.x), bits(nearest.worst.x)) << rounding_title(mode);
    EXPECT_EQ(bits(r.worst.error_ulps), bits(nearest.worst.error_ulps)) << rounding_title(mode);
    ASSERT_EQ(r.bins.size(), 16u);
    for (std::size_t k = 0; k < r.bins.size(); ++k) {
      EXPECT_EQ(bits(r.bins[k].worst.x), bits(nearest.bins[k].worst.x)) << k;
      if (r.bins[k].count > 0) {
        EXPECT_TRUE(same_bits(1.0, r.bins[k].worst.result)) << k;
      }
    }
  }
}

// Upper bounds proved by proofs/run.sh over the whole contract, per mode.
TEST_F(RoundingModes, ErrorsReachPastTheNearestBoundAndStayWithinTheirOwn) {
  const double proved_to_nearest = proved_bound(Rounding::nearest);
  for (const Rounding mode : {Rounding::nearest, Rounding::upward, Rounding::downward, Rounding::toward_zero}) {
    const double proved = proved_bound(mode);
    sweep::Options o;
    o.samples = 200'000;
    o.seed = 3;
    o.rounding = mode;
    const sweep::Report r = sweep::run(o);
    EXPECT_LT(r.worst.error_ulps, proved) << rounding_title(mode);
    // A directed mode really reaches the kernel: its final rounding alone
    // is worth up to a whole ulp.
    if (mode != Rounding::nearest) {
      EXPECT_GT(r.worst.error_ulps, proved_to_nearest) << rounding_title(mode);
    }
  }
}

// MPFR's directed roundings bracket cos(x + y): downward and upward are
// neighbours (cos(x + y) is never a binary64 number here, x + y != 0),
// toward zero is downward for these positive values, and to nearest is
// one of the two.  measure() agrees with those values.
TEST_F(RoundingModes, ReferenceRoundsInTheMode) {
  sample::ContractSampler sampler(sample::Region::all, 21);
  for (int i = 0; i < 20'000; ++i) {
    const auto [x, y] = sampler.next();
    if (x == 0) continue;
    const double down = ref::correctly_rounded_cos(x, y, Rounding::downward);
    const double up = ref::correctly_rounded_cos(x, y, Rounding::upward);
    const double zero = ref::correctly_rounded_cos(x, y, Rounding::toward_zero);
    const double near = ref::correctly_rounded_cos(x, y, Rounding::nearest);
    ASSERT_TRUE(same_bits(std::nextafter(down, 2.0), up)) << describe(x) << " " << describe(y);
    ASSERT_TRUE(same_bits(down, zero)) << describe(x);
    ASSERT_TRUE(bits(near) == bits(down) || bits(near) == bits(up)) << describe(x);
    for (const Rounding mode : {Rounding::nearest, Rounding::upward, Rounding::downward}) {
      const double got = kernel_in_mode(x, y, mode);
      const ref::Measurement m = ref::measure(x, y, got, mode);
      ASSERT_EQ(m.correctly_rounded, bits(got) == bits(ref::correctly_rounded_cos(x, y, mode)))
          << describe(x) << " " << describe(y) << " " << rounding_title(mode);
      ASSERT_EQ(bits(m.error_ulps), bits(ref::ulp_error(x, y, got)));
    }
  }
}

TEST_F(RoundingModes, EvalReportsTheMode) {
  for (const Rounding mode : kDirected) {
    // Tiny heads: exactly 1 and inexact, whatever the mode.
    const tool::Evaluation tiny = tool::evaluate(0x1p-28, 0.0, mode);
    EXPECT_TRUE(same_bits(1.0, tiny.result));
    EXPECT_EQ(tiny.flags, FE_INEXACT);
    const tool::Evaluation e = tool::evaluate(0.5, 0.0, mode);
    EXPECT_TRUE(same_bits(ref::correctly_rounded_cos(0.5, 0.0, mode), e.reference));
    const std::string title = rounding_title(mode);
    const std::string text = tool::format_text(e);
    EXPECT_NE(text.find("(correctly rounded " + title + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("\nrounding  " + title + "\n"), std::string::npos) << text;
    const std::string json = tool::format_json(e);
    EXPECT_NE(json.find("\"rounding\":\"" + std::string(rounding_name(mode)) + "\""),
              std::string::npos) << json;
  }
  const std::string nearest = tool::format_text(tool::evaluate(0.5, 0.0));
  EXPECT_EQ(nearest.find("rounding"), std::string::npos) << nearest;
  EXPECT_NE(nearest.find("(correctly rounded)"), std::string::npos) << nearest;
}

}  // namespace
}  // namespace kcos::test
