// SPDX-License-Identifier: MIT
// The progress line's rate and time left, from a second to the years a
// sweep of 2^64 - 1 samples would take.
#include "measure/progress_bar.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using tool::ProgressBar;

TEST(ProgressBar, DurationsInTheirUnit) {
  EXPECT_EQ(ProgressBar::duration(0.4), "0 s");
  EXPECT_EQ(ProgressBar::duration(59), "59 s");
  EXPECT_EQ(ProgressBar::duration(90), "1.5 min");
  EXPECT_EQ(ProgressBar::duration(5400), "1.5 h");
  EXPECT_EQ(ProgressBar::duration(3 * 86400), "3.0 days");
  // 2^64 - 1 samples at a million a second: 584542 years.
  EXPECT_EQ(ProgressBar::duration(18446744073709551615.0 / 1e6), "5.8e+05 years");
}

TEST(ProgressBar, RatesWithTheirPrefix) {
  EXPECT_EQ(ProgressBar::quantity(950), "950");
  EXPECT_EQ(ProgressBar::quantity(950'000), "950 k");
  EXPECT_EQ(ProgressBar::quantity(1'050'000), "1.05 M");
  EXPECT_EQ(ProgressBar::quantity(2.3e9), "2.3 G");
}

}  // namespace
}  // namespace kcos::test
