// SPDX-License-Identifier: MIT
// The kernel's arithmetic on a vector of heads, tails and split terms: the
// SIMD builds of the batch form evaluate with it, and the benchmarks' floor
// loop times it alone.  Highway code, included once per target (its -inl.h
// convention): each target gets its own copy in kcos::HWY_NAMESPACE.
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

#include <hwy/highway.h>

#include "k_cos_coefficients.h"

HWY_BEFORE_NAMESPACE();
namespace kcos::HWY_NAMESPACE {

// One vector.  (SVE vectors have no size, so no array or struct holds
// them: several vectors are several calls, whose chains the CPU overlaps.)
template <class D, class V = hwy::HWY_NAMESPACE::Vec<D>>
HWY_INLINE V evaluate(D d, V x, V y, V qx) {
  namespace hn = hwy::HWY_NAMESPACE;
  const V z = hn::Mul(x, x);
  V p = hn::MulAdd(z, hn::Set(d, C6), hn::Set(d, C5));
  p = hn::MulAdd(z, p, hn::Set(d, C4));
  p = hn::MulAdd(z, p, hn::Set(d, C3));
  p = hn::MulAdd(z, p, hn::Set(d, C2));
  p = hn::MulAdd(z, p, hn::Set(d, C1));
  const V r = hn::Mul(p, z);
  const V t = hn::Mul(x, y);
  const V s = hn::MulSub(z, r, t);  // z*r - x*y, one rounding
  const V hz = hn::MulSub(hn::Set(d, 0.5), z, qx);
  const V a = hn::Sub(hn::Set(d, one), qx);
  return hn::Sub(a, hn::Sub(hz, s));
}

}  // namespace kcos::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
