// SPDX-License-Identifier: MIT
// Bit-exact results at the branch edges and typical points, one table
// (kernel_vectors.h: independently published values for this kernel).
#include "kcos.h"
#include "kernel_vectors.h"
#include "test_support.h"

namespace kcos::test {
namespace {

TEST(KernelVectors, BitExact) {
  for (const KernelVector& v : kKernelVectors) {
    EXPECT_TRUE(same_bits(from_bits(v.expected), __kernel_cos(from_bits(v.x), from_bits(v.y))))
        << v.what << ": x = " << hex(v.x) << ", y = " << hex(v.y);
  }
}

// The tail enters through x*y: opposite signs of head and tail move the
// result the same way, so the two jointly negated pairs agree.
TEST(KernelVectors, HalfWithTinyTailIsSymmetric) {
  EXPECT_TRUE(same_bits(__kernel_cos(0.5, 0x1p-60), __kernel_cos(-0.5, -0x1p-60)));
}

TEST(KernelVectors, NaNHeadGivesNaN) {
  EXPECT_TRUE(std::isnan(__kernel_cos(from_bits(0x7FF8000000000000), 0.0)));
  EXPECT_TRUE(std::isnan(__kernel_cos(from_bits(0xFFF0000000000001), 0.0)));
}

}  // namespace
}  // namespace kcos::test
