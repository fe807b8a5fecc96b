// SPDX-License-Identifier: MIT
// __kernel_cos_array(n, x, y, out): out[i] = __kernel_cos(x[i], y[i]) for
// every i < n, bit for bit, for every input; y may be null (all tails zero)
// and out may be x or y.  The exception flags raised are exactly the union
// of those the scalar calls would raise.
//
// Builds: a SIMD build per target that has a fused multiply-add instruction
// (k_cos_array_simd.cpp: AVX2 and AVX-512 on x86-64; NEON, SVE and SVE2 on
// aarch64), and the portable loop of scalar calls for every other CPU: a
// fused step is never split into a multiply and an add.  Where there is a
// choice the exported symbol is bound, as __kernel_cos is (dispatch.h), to
// the best build this CPU runs (cpu_features.h): on x86-64 by its CPUID
// features, on aarch64 Linux by its hardware capabilities.  Elsewhere
// there is one build.
#include <cstddef>

#include "cpu_features.h"
#include "dispatch.h"
#include "k_cos_variants.h"
#include "kcos.h"

extern "C" {

void __kcos_kernel_cos_array_portable(std::size_t n, const double* x, const double* y, double* out) {
  if (y == nullptr) {
    for (std::size_t i = 0; i < n; ++i) out[i] = __kernel_cos(x[i], 0.0);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = __kernel_cos(x[i], y[i]);
  }
}

#if KCOS_ARRAY_DISPATCH_X86

KCOS_CHOOSER kcos_cos_array_fn* __kcos_choose_kernel_cos_array() {
#if KCOS_SIMD_AVX512
  if (kcos_detail::cpu_runs_avx512_build()) return &__kcos_kernel_cos_array_avx512;
#endif
#if KCOS_SIMD_AVX2
  if (kcos_detail::cpu_runs_avx2_build()) return &__kcos_kernel_cos_array_avx2;
#endif
  return &__kcos_kernel_cos_array_portable;
}

#elif KCOS_ARRAY_DISPATCH_AARCH64

#if !KCOS_DISPATCH_IFUNC || !KCOS_SIMD_NEON
#  error "the SVE builds are bound by an ifunc resolver, beside the NEON build"
#endif

KCOS_CHOOSER kcos_cos_array_fn* __kcos_choose_kernel_cos_array(std::uint64_t hwcap, const __ifunc_arg_t* arg) {
  const kcos_detail::Hwcaps caps = kcos_detail::hwcaps_of_resolver(hwcap, arg);
#if KCOS_SIMD_SVE2
  if (kcos_detail::cpu_has(caps, kcos_detail::kSve2Build)) return &__kcos_kernel_cos_array_sve2;
#endif
#if KCOS_SIMD_SVE
  if (kcos_detail::cpu_has(caps, kcos_detail::kSveBuild)) return &__kcos_kernel_cos_array_sve;
#endif
  if (kcos_detail::cpu_has(caps, kcos_detail::kNeonBuild)) return &__kcos_kernel_cos_array_neon;
  return &__kcos_kernel_cos_array_portable;
}

#endif

#if KCOS_ARRAY_DISPATCH

KCOS_DISPATCHED(void, __kernel_cos_array,
                (std::size_t n, const double* x, const double* y, double* out), (n, x, y, out),
                __kcos_choose_kernel_cos_array)

#else

void __kernel_cos_array(std::size_t n, const double* x, const double* y, double* out) {
#if KCOS_SIMD_NEON
  __kcos_kernel_cos_array_neon(n, x, y, out);
#else
  __kcos_kernel_cos_array_portable(n, x, y, out);
#endif
}

#endif

}  // extern "C"
