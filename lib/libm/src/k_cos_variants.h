// How the kernel is built on this target, and its per-CPU builds where the
// choice is made at load time.  Internal: these names are not exported.
#ifndef KCOS_K_COS_VARIANTS_H
#define KCOS_K_COS_VARIANTS_H

// A fused multiply-add instruction in the baseline: g++ says so with
// __FP_FAST_FMA (aarch64, s390x, ppc64el, riscv64, x86 with -mfma); clang++
// with __FMA__ (x86) or __ARM_FEATURE_FMA (Arm).  Elsewhere (armhf, MIPS,
// x86 without -mfma) fma is the C library's correctly rounded routine.
#if defined(__FP_FAST_FMA) || defined(__FMA__) || defined(__ARM_FEATURE_FMA)
#  define KCOS_HAVE_HARDWARE_FMA 1
#else
#  define KCOS_HAVE_HARDWARE_FMA 0
#endif

// x86 without FMA in the baseline: choose at load time, once.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__ELF__) && !KCOS_HAVE_HARDWARE_FMA
#  define KCOS_FMA_IFUNC 1
#else
#  define KCOS_FMA_IFUNC 0
#endif

#if KCOS_FMA_IFUNC
#  define KCOS_TARGET_FMA __attribute__((target("fma")))

extern "C" {
using kcos_cos_fn = double(double, double);
// The FMA build and the software-fma build behind the exported symbol.
KCOS_TARGET_FMA double kcos_kernel_cos_hw(double x, double y);
double kcos_kernel_cos_sw(double x, double y);
// Chooses between them; run once by the dynamic loader.
kcos_cos_fn* kcos_resolve_kernel_cos();
}
#endif

#endif
