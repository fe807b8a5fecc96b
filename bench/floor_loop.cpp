// SPDX-License-Identifier: MIT
// Compiled once per SIMD build of the library, with that build's flags
// (bench/CMakeLists.txt): KCOS_FLOOR_BUILD names it, as the table of
// builds does (k_cos_builds.def).
#include <cmath>
#include <cstddef>

#include "k_cos_coefficients.h"

// Restricts Highway to the single target that the compiler flags allow, with no run-time dispatch.
// It must be defined before highway.h is included.
#define HWY_COMPILE_ONLY_STATIC 1
#include <hwy/highway.h>

#include "k_cos_array_evaluate-inl.h"

static_assert(HWY_TARGET == KCOS_SIMD_EXPECTED_TARGET, "the floor loop is not compiled for its build's target");

HWY_BEFORE_NAMESPACE();
namespace kcos::bench::HWY_NAMESPACE {
namespace {
namespace hn = hwy::HWY_NAMESPACE;

// The scalar remainder of both.
HWY_INLINE void floor_scalar(std::size_t i, std::size_t n, const double* x, const double* y, const double* qx,
                             double* out) {
  // i arrives as the count the vector loop finished, so a short array (n below one step) is
  // computed entirely here.
  for (; i < n; ++i) {
    const double z = x[i] * x[i];
    // Horner's scheme from C6 down to C1, each step fused and so rounded once.
    const double r = z * std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, C6, C5), C4), C3), C2), C1);
    // x*y is rounded on its own first; only z*r is fused into the difference.
    const double s = std::fma(z, r, -(x[i] * y[i]));
    // Algebraically qx cancels, leaving one - z/2 + s. With z = 0.5 and qx = 0.25 the fused term
    // is 0.25 - 0.25 = 0, so the result is (one - 0.25) + s.
    out[i] = (one - qx[i]) - (std::fma(0.5, z, -qx[i]) - s);
  }
}

// One vector per step, with the batch form's own arithmetic.
HWY_INLINE void floor_one(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  // With 8 lanes and n = 21, two steps cover 16 elements and floor_scalar takes the other 5.
  for (; i + lanes <= n; i += lanes) {
    hn::StoreU(kcos::HWY_NAMESPACE::evaluate(d, hn::LoadU(d, x + i), hn::LoadU(d, y + i), hn::LoadU(d, qx + i)), d,
               out + i);
  }
  floor_scalar(i, n, x, y, qx, out);
}

// Two vectors per step, as the batch form runs.
HWY_INLINE void floor_pair(std::size_t n, const double* x, const double* y, const double* qx, double* out) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  // The remainder can exceed one vector: with 4 lanes and n = 15, one step covers 8 and
  // floor_scalar takes 7.
  for (; i + 2 * lanes <= n; i += 2 * lanes) {
    const std::size_t j = i + lanes;
    // Neither evaluation uses the other's result, so the CPU can overlap them.
    const auto r0 = kcos::HWY_NAMESPACE::evaluate(d, hn::LoadU(d, x + i), hn::LoadU(d, y + i), hn::LoadU(d, qx + i));
    const auto r1 = kcos::HWY_NAMESPACE::evaluate(d, hn::LoadU(d, x + j), hn::LoadU(d, y + j), hn::LoadU(d, qx + j));
    hn::StoreU(r0, d, out + i);
    hn::StoreU(r1, d, out + j);
  }
  floor_scalar(i, n, x, y, qx, out);
}

}  // namespace
}  // namespace kcos::bench::HWY_NAMESPACE

// The extra macro level expands KCOS_FLOOR_BUILD before ## pastes it; pasting directly would put
// the macro's own name into the symbol.
#define KCOS_FLOOR_NAME2(name, build) name##_##build
#define KCOS_FLOOR_NAME(name, build) KCOS_FLOOR_NAME2(name, build)

namespace kcos::bench {
// With avx512 as the build this defines floor_loop_avx512, which must match the declaration in
// floor_loop.h. Distinct names let the builds link into one program.
void KCOS_FLOOR_NAME(floor_loop, KCOS_FLOOR_BUILD)(std::size_t n, const double* x, const double* y, const double* qx,
                                                   double* out) {
  HWY_NAMESPACE::floor_one(n, x, y, qx, out);
}
void KCOS_FLOOR_NAME(floor_loop_by_two, KCOS_FLOOR_BUILD)(std::size_t n, const double* x, const double* y,
                                                          const double* qx, double* out) {
  HWY_NAMESPACE::floor_pair(n, x, y, qx, out);
}
}  // namespace kcos::bench
HWY_AFTER_NAMESPACE();
