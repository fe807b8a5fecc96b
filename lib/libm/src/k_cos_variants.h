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

// Which builds of the batch form are compiled into this library
// (k_cos_builds.def): the build defines KCOS_SIMD_NAME=1 for each SIMD build
// NAME it compiles, and KCOS_ARRAY_DISPATCH=1 where one of them is chosen
// for the CPU at load time (any x86 SIMD build, an SVE build on aarch64),
// or else KCOS_ARRAY_FIXED_NAME=1 for the one build the exported symbol is
// (NEON on aarch64 without SVE builds, elsewhere the portable loop).
// KCOS_IF(KCOS_SIMD_COMPILED(name))(...) keeps what is in parentheses only
// for a build compiled in.
#define KCOS_CAT(a, b) KCOS_CAT_(a, b)
#define KCOS_CAT_(a, b) a##b
#define KCOS_SECOND(...) KCOS_SECOND_(__VA_ARGS__, 0, ~)
#define KCOS_SECOND_(a, b, ...) b
#define KCOS_PROBE_1 ~, 1
#define KCOS_IS_1(x) KCOS_SECOND(KCOS_CAT(KCOS_PROBE_, x))
#define KCOS_IF(condition) KCOS_CAT(KCOS_IF_, condition)
#define KCOS_IF_1(...) __VA_ARGS__
#define KCOS_IF_0(...)
#define KCOS_SIMD_COMPILED(name) KCOS_IS_1(KCOS_SIMD_##name)
#define KCOS_ARRAY_FIXED(name) KCOS_IS_1(KCOS_ARRAY_FIXED_##name)
// This target's architecture, as the table names it.
#if defined(__x86_64__)
#  define KCOS_THIS_ARCH_X86_64 1
#elif defined(__aarch64__)
#  define KCOS_THIS_ARCH_AARCH64 1
#endif
#define KCOS_THIS_ARCH_ANY 1
#define KCOS_FOR_THIS_ARCH(arch) KCOS_IS_1(KCOS_THIS_ARCH_##arch)

#ifndef KCOS_ARRAY_DISPATCH
#  define KCOS_ARRAY_DISPATCH 0
#endif
#if KCOS_ARRAY_DISPATCH && (defined(__x86_64__) || defined(__i386__))
#  define KCOS_ARRAY_DISPATCH_X86 1
#else
#  define KCOS_ARRAY_DISPATCH_X86 0
#endif
#if KCOS_ARRAY_DISPATCH && defined(__aarch64__)
#  define KCOS_ARRAY_DISPATCH_AARCH64 1
#else
#  define KCOS_ARRAY_DISPATCH_AARCH64 0
#endif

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
#define KCOS_BATCH_BUILD(name, ...)                  \
  KCOS_IF(KCOS_SIMD_COMPILED(name))                  \
  (void __kcos_kernel_cos_array_##name(std::size_t n, const double* x, const double* y, double* out);)
#include "k_cos_builds.def"

// The choice for this CPU: on aarch64 from the hardware capabilities an
// ifunc resolver is handed (kcos_detail::hwcaps_of_resolver).
#if KCOS_ARRAY_DISPATCH_X86
kcos_cos_array_fn* __kcos_choose_kernel_cos_array();
#elif KCOS_ARRAY_DISPATCH_AARCH64
kcos_cos_array_fn* __kcos_choose_kernel_cos_array(std::uint64_t hwcap, const __ifunc_arg_t* arg);
#endif

}  // extern "C"

#endif
