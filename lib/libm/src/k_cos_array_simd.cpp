// SPDX-License-Identifier: MIT
// One SIMD build of __kernel_cos_array, compiled once per target with that
// target's flags (see lib/libm/CMakeLists.txt): Highway's static dispatch
// picks the target the flags enable, and KCOS_SIMD_BUILD names the entry
// point, e.g. __kcos_kernel_cos_array_avx2.  Which build runs is chosen once,
// at load time (k_cos_array.cpp).
//
// The vector form evaluates the kernel's operations lane by lane, in the
// same order and grouping, with fused multiply-adds:
//  - the narrow branch is the wide formula with qx = 0 (a = 1 - 0 = 1 and
//    0.5*z - 0 = 0.5*z, both exact), so one expression serves both;
//  - tiny lanes (|x| < 2^-27) get x = y = 0, which yields exactly 1 with no
//    flag, and inexact is raised once if any of them had a non-zero x;
//  - the last partial vector is padded with zeros, which raise nothing.
// Everything here has internal linkage or a per-target name, so no code
// built for this target can stand in for baseline code elsewhere.
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "k_cos_branches.h"
#include "k_cos_coefficients.h"
#include "k_cos_variants.h"

#ifndef KCOS_SIMD_BUILD
#  error "define KCOS_SIMD_BUILD to the entry point's name"
#endif

#define HWY_COMPILE_ONLY_STATIC 1
#include <hwy/highway.h>

static_assert(HWY_TARGET == KCOS_SIMD_EXPECTED_TARGET,
              "the compiler flags of this build do not enable the SIMD target it is named for");
static_assert(HWY_NATIVE_FMA, "a SIMD build needs a fused multiply-add instruction");

HWY_BEFORE_NAMESPACE();
namespace kcos_detail::HWY_NAMESPACE {
namespace {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DU = hn::RebindToUnsigned<D>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VU = hn::Vec<DU>;

// Thresholds on the high word of |x| as tests on its whole bit pattern:
// ix < T exactly when |x|'s bits are below T:00000000, and ix > T exactly
// when they are at least (T + 1):00000000.
constexpr std::int64_t at_least(__int32_t high_word) { return std::int64_t{high_word} << 32; }

// One vector of results.  tiny_seen collects |x| bits of tiny lanes, so it
// ends non-zero iff some tiny lane had a non-zero head.  Each mask is one
// signed 64-bit "greater than" on the high word of |x| over a zero low
// word (all non-negative).
HWY_INLINE V kernel_cos_vector(V x, V y, VU& tiny_seen) {
  const D d;
  const DU du;
  const DI di;
  const VU high = hn::And(hn::BitCast(du, x), hn::Set(du, 0x7FFFFFFF00000000ull));  // ix:0
  const auto ax = hn::BitCast(di, high);
  const auto not_tiny = hn::Gt(ax, hn::Set(di, at_least(kcos::kTinyBelow) - 1));
  const auto wide = hn::Gt(ax, hn::Set(di, at_least(kcos::kNarrowBelow) - 1));
  const auto fixed_split = hn::Gt(ax, hn::Set(di, at_least(kcos::kFixedSplitAbove + 1) - 1));
  if (HWY_UNLIKELY(!hn::AllTrue(di, not_tiny))) {
    const VU abs_bits = hn::And(hn::BitCast(du, x), hn::Set(du, 0x7FFFFFFFFFFFFFFFull));
    tiny_seen = hn::Or(tiny_seen, hn::IfThenZeroElse(hn::RebindMask(du, not_tiny), abs_bits));
    x = hn::IfThenElseZero(hn::RebindMask(d, not_tiny), x);
    y = hn::IfThenElseZero(hn::RebindMask(d, not_tiny), y);
  }

  // qx: |x|/4 with the low 32 bits cleared (the high word minus
  // kQuarterStep, over a zero low word), 0.28125 above kFixedSplitAbove,
  // and 0 for the narrow range.
  const V qx_from_x = hn::BitCast(d, hn::Sub(high, hn::Set(du, std::uint64_t{kcos::kQuarterStep} << 32)));
  const V qx_fixed = hn::Set(d, double_from_words(kcos::kFixedSplitHighWord, 0));
  V qx = hn::IfThenElse(hn::RebindMask(d, fixed_split), qx_fixed, qx_from_x);
  qx = hn::IfThenElseZero(hn::RebindMask(d, wide), qx);

  const V z = hn::Mul(x, x);
  V p = hn::MulAdd(z, hn::Set(d, C6), hn::Set(d, C5));
  p = hn::MulAdd(z, p, hn::Set(d, C4));
  p = hn::MulAdd(z, p, hn::Set(d, C3));
  p = hn::MulAdd(z, p, hn::Set(d, C2));
  p = hn::MulAdd(z, p, hn::Set(d, C1));
  const V r = hn::Mul(p, z);
  const V t = hn::Mul(x, y);
  const V s = hn::MulSub(z, r, t);  // z*r - x*y, one rounding
  // 0.5*z is exact (lanes left non-zero have |x| >= 2^-27, so z is at least
  // 2^-54, infinite or NaN): fused, 0.5*z - qx rounds, and raises, exactly
  // as the kernel's multiply and subtract, in one instruction less.
  const V hz = hn::MulSub(hn::Set(d, 0.5), z, qx);
  const V a = hn::Sub(hn::Set(d, one), qx);
  return hn::Sub(a, hn::Sub(hz, s));
}

template <bool kHasTail>
HWY_INLINE void kernel_cos_array_vectors(std::size_t n, const double* x, const double* y, double* out) {
  const D d;
  const DU du;
  const std::size_t lanes = hn::Lanes(d);
  VU tiny_seen = hn::Zero(du);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const V vx = hn::LoadU(d, x + i);
    const V vy = kHasTail ? hn::LoadU(d, y + i) : hn::Zero(d);
    hn::StoreU(kernel_cos_vector(vx, vy, tiny_seen), d, out + i);
  }
  if (i < n) {
    // The remainder, padded with zeros: they take the tiny path with x = 0.
    HWY_ALIGN double bx[HWY_MAX_BYTES / sizeof(double)] = {};
    HWY_ALIGN double by[HWY_MAX_BYTES / sizeof(double)] = {};
    HWY_ALIGN double bo[HWY_MAX_BYTES / sizeof(double)];
    const std::size_t rest = n - i;
    std::memcpy(bx, x + i, rest * sizeof(double));
    if (kHasTail) std::memcpy(by, y + i, rest * sizeof(double));
    hn::Store(kernel_cos_vector(hn::Load(d, bx), hn::Load(d, by), tiny_seen), d, bo);
    std::memcpy(out + i, bo, rest * sizeof(double));
  }
  if (!hn::AllTrue(du, hn::Eq(tiny_seen, hn::Zero(du)))) std::feraiseexcept(FE_INEXACT);
}

}  // namespace
}  // namespace kcos_detail::HWY_NAMESPACE

// Inside the target's attribute region, so the vector code inlines here.
extern "C" void KCOS_SIMD_BUILD(std::size_t n, const double* x, const double* y, double* out) {
  if (y == nullptr) {
    kcos_detail::HWY_NAMESPACE::kernel_cos_array_vectors<false>(n, x, y, out);
  } else {
    kcos_detail::HWY_NAMESPACE::kernel_cos_array_vectors<true>(n, x, y, out);
  }
}
HWY_AFTER_NAMESPACE();
