// SPDX-License-Identifier: MIT
#include "plain_kernel_cos.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "k_cos_coefficients.h"

namespace kcos::bench {

__attribute__((target("fma"))) double plain_kernel_cos(double x, double y) {
  const auto ix = static_cast<std::int32_t>((std::bit_cast<std::uint64_t>(x) >> 32) & 0x7fffffff);
  if (ix < 0x3e400000 && static_cast<int>(x) == 0) return 1.0;
  const double z = x * x;
  const double r = z * std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, C6, C5), C4), C3), C2), C1);
  const double s = std::fma(z, r, -(x * y));
  if (ix < 0x3fd33333) return 1.0 - (0.5 * z - s);
  const double qx = ix > 0x3fe90000
                        ? 0.28125
                        : std::bit_cast<double>(static_cast<std::uint64_t>(ix - 0x00200000) << 32);
  return (1.0 - qx) - ((0.5 * z - qx) - s);
}

}  // namespace kcos::bench
