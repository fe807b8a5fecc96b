// SPDX-License-Identifier: MIT
#include "floor_loop.h"

#include <cmath>

#include "k_cos_coefficients.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "floor_loop.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "k_cos_array_evaluate-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kcos::bench::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// K vectors per step, with the batch form's own arithmetic.
template <std::size_t K>
void floor_vectors(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  const hn::ScalableTag<double> d;
  using V = hn::Vec<decltype(d)>;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + K * lanes <= n; i += K * lanes) {
    V vx[K], vy[K], vq[K], result[K];
    for (std::size_t k = 0; k < K; ++k) {
      vx[k] = hn::LoadU(d, x + i + k * lanes);
      vy[k] = hn::LoadU(d, y + i + k * lanes);
      vq[k] = hn::LoadU(d, qx + i + k * lanes);
    }
    kcos::HWY_NAMESPACE::evaluate(d, vx, vy, vq, result);
    for (std::size_t k = 0; k < K; ++k) hn::StoreU(result[k], d, out + i + k * lanes);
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
