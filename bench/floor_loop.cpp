// SPDX-License-Identifier: MIT
#include "floor_loop.h"

#include <cmath>

#include "k_cos_coefficients.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "floor_loop.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace kcos::bench::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void floor_loop_target(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto c1 = hn::Set(d, C1), c2 = hn::Set(d, C2), c3 = hn::Set(d, C3),
             c4 = hn::Set(d, C4), c5 = hn::Set(d, C5), c6 = hn::Set(d, C6);
  const auto half = hn::Set(d, 0.5), vone = hn::Set(d, one);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto vx = hn::LoadU(d, x + i), vy = hn::LoadU(d, y + i), vq = hn::LoadU(d, qx + i);
    const auto z = hn::Mul(vx, vx);
    auto p = hn::MulAdd(z, c6, c5);
    p = hn::MulAdd(z, p, c4);
    p = hn::MulAdd(z, p, c3);
    p = hn::MulAdd(z, p, c2);
    p = hn::MulAdd(z, p, c1);
    const auto r = hn::Mul(p, z);
    const auto s = hn::MulSub(z, r, hn::Mul(vx, vy));
    const auto hz = hn::MulSub(half, z, vq);  // 0.5*z is exact: fused as the batch form does
    hn::StoreU(hn::Sub(hn::Sub(vone, vq), hn::Sub(hz, s)), d, out + i);
  }
  for (; i < n; ++i) {
    const double z = x[i] * x[i];
    const double r = z * std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, C6, C5), C4), C3), C2), C1);
    const double s = std::fma(z, r, -(x[i] * y[i]));
    out[i] = (one - qx[i]) - (std::fma(0.5, z, -qx[i]) - s);
  }
}

}  // namespace kcos::bench::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kcos::bench {
HWY_EXPORT(floor_loop_target);
void floor_loop(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  HWY_DYNAMIC_DISPATCH(floor_loop_target)(n, x, y, qx, out);
}
}  // namespace kcos::bench
#endif
