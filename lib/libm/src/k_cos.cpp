// SPDX-License-Identifier: MIT
// __kernel_cos(x, y): cos(x + y) for a reduced argument, |x| <= pi/4 and
// |y| <= ulp(x)/2, within one ulp.  Leaf routine: no state, no allocation;
// its only side effect is on the calling thread's exception flags.
//
// On x86 built without FMA in the baseline, the exported symbol is a GNU
// indirect function: the dynamic loader runs the resolver once and binds the
// symbol to the FMA build when the CPU has FMA (no call inside the kernel),
// or to the build that uses the C library's correctly rounded fma otherwise.
// Both give the same bits.  Everywhere else one build is compiled: with the
// instruction where the baseline has FMA (aarch64, s390x, ppc64el, riscv64,
// x86 with -mfma), with the C library's fma elsewhere (armhf, MIPS).
#include "cpu_features.h"
#include "k_cos_eval.h"
#include "k_cos_variants.h"
#include "kcos.h"
#include "math_private.h"

#if KCOS_FMA_IFUNC

extern "C" {

__attribute__((target("fma"))) double __kcos_kernel_cos_hw(double x, double y) {
  return kernel_cos_eval<HardwareFma>(x, y);
}

double __kcos_kernel_cos_sw(double x, double y) {
  return kernel_cos_eval<LibraryFma>(x, y);
}

// Runs at load time, before sanitizer runtimes or constructors.
__attribute__((no_sanitize("address", "undefined"), visibility("hidden")))
kcos_cos_fn* __kcos_resolve_kernel_cos() {
  return kcos_detail::cpu_has_fma() ? &__kcos_kernel_cos_hw : &__kcos_kernel_cos_sw;
}

double __kernel_cos(double x, double y) __attribute__((ifunc("__kcos_resolve_kernel_cos")));

}  // extern "C"

#else

extern "C" double __kernel_cos(double x, double y) {
#if KCOS_HAVE_HARDWARE_FMA
  return kernel_cos_eval<HardwareFma>(x, y);
#else
  return kernel_cos_eval<LibraryFma>(x, y);
#endif
}

#endif
