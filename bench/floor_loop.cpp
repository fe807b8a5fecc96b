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

// K vectors per step, each operation applied to all K before the next.
template <std::size_t K>
void floor_vectors(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  const hn::ScalableTag<double> d;
  using V = hn::Vec<decltype(d)>;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + K * lanes <= n; i += K * lanes) {
    V vx[K], z[K], p[K];
    for (std::size_t k = 0; k < K; ++k) vx[k] = hn::LoadU(d, x + i + k * lanes);
    for (std::size_t k = 0; k < K; ++k) z[k] = hn::Mul(vx[k], vx[k]);
    for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], hn::Set(d, C6), hn::Set(d, C5));
    for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C4));
    for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C3));
    for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C2));
    for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C1));
    for (std::size_t k = 0; k < K; ++k) {
      const V vy = hn::LoadU(d, y + i + k * lanes), vq = hn::LoadU(d, qx + i + k * lanes);
      const V r = hn::Mul(p[k], z[k]);
      const V s = hn::MulSub(z[k], r, hn::Mul(vx[k], vy));
      const V hz = hn::MulSub(hn::Set(d, 0.5), z[k], vq);  // 0.5*z is exact: fused as the batch form does
      hn::StoreU(hn::Sub(hn::Sub(hn::Set(d, one), vq), hn::Sub(hz, s)), d, out + i + k * lanes);
    }
  }
  for (; i < n; ++i) {
    const double z = x[i] * x[i];
    const double r = z * std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, C6, C5), C4), C3), C2), C1);
    const double s = std::fma(z, r, -(x[i] * y[i]));
    out[i] = (one - qx[i]) - (std::fma(0.5, z, -qx[i]) - s);
  }
}

void floor_loop_target(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  floor_vectors<1>(n, x, y, qx, out);
}
void floor_loop_by_two_target(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  floor_vectors<2>(n, x, y, qx, out);
}

}  // namespace kcos::bench::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kcos::bench {
HWY_EXPORT(floor_loop_target);
HWY_EXPORT(floor_loop_by_two_target);
void floor_loop(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  HWY_DYNAMIC_DISPATCH(floor_loop_target)(n, x, y, qx, out);
}
void floor_loop_by_two(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  HWY_DYNAMIC_DISPATCH(floor_loop_by_two_target)(n, x, y, qx, out);
}
}  // namespace kcos::bench
#endif
