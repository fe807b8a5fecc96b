// SPDX-License-Identifier: MIT
// How the kernel and its batch form are built on this target, and the
// per-CPU builds between which the exported symbols choose (dispatch.h).
// Internal: none of these names is exported from the shared library, and
// each carries the reserved prefix __kcos_, so that the static library
// lends a caller no name it might use.
#ifndef KCOS_K_COS_VARIANTS_H
#define KCOS_K_COS_VARIANTS_H

#include <cstddef>

// A fused multiply-add instruction in the baseline: g++ says so with
// __FP_FAST_FMA (aarch64, s390x, ppc64el, riscv64, x86 with -mfma); clang++
// with __FMA__ (x86) or __ARM_FEATURE_FMA (Arm).  Elsewhere (armhf, MIPS,
// x86 without -mfma) fma is the library's own software fma (soft_fma.h).
#if defined(__FP_FAST_FMA) || defined(__FMA__) || defined(__ARM_FEATURE_FMA)
#  define KCOS_HAVE_HARDWARE_FMA 1
#else
#  define KCOS_HAVE_HARDWARE_FMA 0
#endif

// x86 without FMA in the baseline (any object format): the scalar build is
// chosen for the CPU at run time (dispatch.h).
#if (defined(__x86_64__) || defined(__i386__)) && !KCOS_HAVE_HARDWARE_FMA
#  define KCOS_FMA_DISPATCH 1
#else
#  define KCOS_FMA_DISPATCH 0
#endif

// The SIMD builds of the batch form compiled into this library (the build
// defines KCOS_SIMD_AVX2, KCOS_SIMD_AVX512, KCOS_SIMD_NEON, KCOS_SIMD_SVE and
// KCOS_SIMD_SVE2).  With any x86 SIMD build, or an SVE build on aarch64,
// the batch form is chosen for the CPU too.
#ifndef KCOS_SIMD_AVX2
#  define KCOS_SIMD_AVX2 0
#endif
#ifndef KCOS_SIMD_AVX512
#  define KCOS_SIMD_AVX512 0
#endif
#ifndef KCOS_SIMD_NEON
#  define KCOS_SIMD_NEON 0
#endif
#ifndef KCOS_SIMD_SVE
#  define KCOS_SIMD_SVE 0
#endif
#ifndef KCOS_SIMD_SVE2
#  define KCOS_SIMD_SVE2 0
#endif
#define KCOS_ARRAY_DISPATCH_X86 (KCOS_SIMD_AVX2 || KCOS_SIMD_AVX512)
#define KCOS_ARRAY_DISPATCH_AARCH64 (KCOS_SIMD_SVE || KCOS_SIMD_SVE2)
#define KCOS_ARRAY_DISPATCH (KCOS_ARRAY_DISPATCH_X86 || KCOS_ARRAY_DISPATCH_AARCH64)

#if KCOS_ARRAY_DISPATCH_AARCH64
#  include <sys/ifunc.h>

#  include <cstdint>
#endif

extern "C" {

using kcos_cos_fn = double(double x, double y);
using kcos_cos_array_fn = void(std::size_t n, const double* x, const double* y, double* out);

// The build of __kernel_cos with the library's software fma: the only
// build on targets without the instruction, the other choice on x86.
double __kcos_kernel_cos_sw(double x, double y);
#if KCOS_FMA_DISPATCH
// The FMA build, and the choice between the two for this CPU.
__attribute__((target("fma"))) double __kcos_kernel_cos_hw(double x, double y);
kcos_cos_fn* __kcos_choose_kernel_cos();
#endif

// The builds behind __kernel_cos_array: one __kernel_cos call per element
// (any CPU), and each SIMD build compiled in.
void __kcos_kernel_cos_array_portable(std::size_t n, const double* x, const double* y, double* out);
#if KCOS_SIMD_AVX2
void __kcos_kernel_cos_array_avx2(std::size_t n, const double* x, const double* y, double* out);
#endif
#if KCOS_SIMD_AVX512
void __kcos_kernel_cos_array_avx512(std::size_t n, const double* x, const double* y, double* out);
#endif
#if KCOS_SIMD_NEON
void __kcos_kernel_cos_array_neon(std::size_t n, const double* x, const double* y, double* out);
#endif
#if KCOS_SIMD_SVE
void __kcos_kernel_cos_array_sve(std::size_t n, const double* x, const double* y, double* out);
#endif
#if KCOS_SIMD_SVE2
void __kcos_kernel_cos_array_sve2(std::size_t n, const double* x, const double* y, double* out);
#endif
// The choice for this CPU: on aarch64 from the hardware capabilities an
// ifunc resolver is handed (kcos_detail::hwcaps_of_resolver).
#if KCOS_ARRAY_DISPATCH_X86
kcos_cos_array_fn* __kcos_choose_kernel_cos_array();
#elif KCOS_ARRAY_DISPATCH_AARCH64
kcos_cos_array_fn* __kcos_choose_kernel_cos_array(std::uint64_t hwcap, const __ifunc_arg_t* arg);
#endif

}  // extern "C"

#endif
