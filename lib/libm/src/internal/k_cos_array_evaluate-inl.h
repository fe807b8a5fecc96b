// SPDX-License-Identifier: MIT
// The kernel's arithmetic on K vectors at once, step by step across them so
// that their dependency chains overlap: the SIMD builds of the batch form
// evaluate with it, and the benchmarks' floor loop times it alone.  Highway
// code, included once per target (its -inl.h convention): each target gets
// its own copy in kcos::HWY_NAMESPACE.
//
// Every lane must have x = y = 0 or |x| >= 2^-27, so that z is 0, at least
// 2^-54, infinite or NaN and 0.5*z is exact: fused, 0.5*z - qx then rounds,
// and raises, exactly as the kernel's multiply and subtract, in one
// instruction less.  qx is the split term (0 in the narrow range).
#if defined(KCOS_K_COS_ARRAY_EVALUATE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KCOS_K_COS_ARRAY_EVALUATE_INL_H_
#undef KCOS_K_COS_ARRAY_EVALUATE_INL_H_
#else
#define KCOS_K_COS_ARRAY_EVALUATE_INL_H_
#endif

#include <cstddef>

#include <hwy/highway.h>

#include "k_cos_coefficients.h"

HWY_BEFORE_NAMESPACE();
namespace kcos::HWY_NAMESPACE {

template <class D, std::size_t K>
HWY_INLINE void evaluate(D d, const hwy::HWY_NAMESPACE::Vec<D> (&x)[K], const hwy::HWY_NAMESPACE::Vec<D> (&y)[K],
                         const hwy::HWY_NAMESPACE::Vec<D> (&qx)[K], hwy::HWY_NAMESPACE::Vec<D> (&result)[K]) {
  namespace hn = hwy::HWY_NAMESPACE;
  using V = hn::Vec<D>;
  V z[K], p[K];
  for (std::size_t k = 0; k < K; ++k) z[k] = hn::Mul(x[k], x[k]);
  for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], hn::Set(d, C6), hn::Set(d, C5));
  for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C4));
  for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C3));
  for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C2));
  for (std::size_t k = 0; k < K; ++k) p[k] = hn::MulAdd(z[k], p[k], hn::Set(d, C1));
  for (std::size_t k = 0; k < K; ++k) {
    const V r = hn::Mul(p[k], z[k]);
    const V t = hn::Mul(x[k], y[k]);
    const V s = hn::MulSub(z[k], r, t);  // z*r - x*y, one rounding
    const V hz = hn::MulSub(hn::Set(d, 0.5), z[k], qx[k]);
    const V a = hn::Sub(hn::Set(d, one), qx[k]);
    result[k] = hn::Sub(a, hn::Sub(hz, s));
  }
}

}  // namespace kcos::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
