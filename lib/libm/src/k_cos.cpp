// SPDX-License-Identifier: MIT
// __kernel_cos(x, y): cos(x + y) for a reduced argument, |x| <= pi/4 and
// |y| <= ulp(x)/2, within one ulp.  Leaf routine: no state, no allocation;
// its only side effect is on the calling thread's exception flags.
//
// Builds: with the FMA instruction where the baseline has it (aarch64,
// s390x, ppc64el, riscv64, x86 with -mfma); with the library's own
// correctly rounded software fma elsewhere (armhf, MIPS, WebAssembly).  On
// x86 without FMA in the baseline both are compiled and the exported
// symbol is bound, once, to the FMA build when the CPU has FMA (no call
// inside the kernel) or to the software-fma build otherwise (dispatch.h:
// an ifunc on ELF, a pointer chosen on the first call elsewhere).  All of
// them give the same bits.
#include "cpu_features.h"
#include "dispatch.h"
#include "k_cos_eval.h"
#include "k_cos_variants.h"
#include "kcos.h"
#include "math_private.h"
#include "soft_fma.h"

namespace {

// The library's own correctly rounded fma, for CPUs without the
// instruction: the same bits, flags and NaNs as the instruction.
struct SoftwareFma {
  static double fma(double a, double b, double c) { return __kcos_fma(a, b, c); }
  static double fms(double a, double b, double c) { return __kcos_fms(a, b, c); }
};

}  // namespace

extern "C" {

double __kcos_kernel_cos_sw(double x, double y) {
  return kernel_cos_eval<SoftwareFma>(x, y);
}

#if KCOS_FMA_DISPATCH

__attribute__((target("fma"))) double __kcos_kernel_cos_hw(double x, double y) {
  return kernel_cos_eval<HardwareFma>(x, y);
}

KCOS_CHOOSER kcos_cos_fn* __kcos_choose_kernel_cos() {
  return kcos_detail::cpu_has_fma() ? &__kcos_kernel_cos_hw : &__kcos_kernel_cos_sw;
}

KCOS_DISPATCHED(double, __kernel_cos, (double x, double y), (x, y), __kcos_choose_kernel_cos)

#elif KCOS_HAVE_HARDWARE_FMA

double __kernel_cos(double x, double y) {
  return kernel_cos_eval<HardwareFma>(x, y);
}

#else

double __kernel_cos(double x, double y) {
  return __kcos_kernel_cos_sw(x, y);
}

#endif

}  // extern "C"
