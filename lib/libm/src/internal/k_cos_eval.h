// SPDX-License-Identifier: MIT
// The cosine kernel's evaluation, written once and instantiated for each way
// of spelling the fused multiply-add: HardwareFma below, or the library's
// correctly rounded software routine on CPUs without the instruction
// (SoftwareFma, in k_cos.cpp).  An Fma policy gives fma(a, b, c) = a*b + c
// and fms(a, b, c) = a*b - c, each rounded once.
#ifndef KCOS_K_COS_EVAL_H
#define KCOS_K_COS_EVAL_H

#include <cfloat>

#include "k_cos_branches.h"
#include "k_cos_coefficients.h"
#include "math_private.h"

// Every operation must round to binary64 once.  x87 arithmetic (32-bit x86
// without SSE2 math) keeps 64-bit significands and rounds twice, which
// changes about 2% of the results.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#  error "kcos: on 32-bit x86 compile with -msse2 -mfpmath=sse (x87 arithmetic rounds twice and changes the bits)"
#elif !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#  error "kcos: this target evaluates binary64 in excess precision (FLT_EVAL_METHOD != 0); the kernel needs each operation rounded to binary64"
#endif

namespace {

// fma as one instruction: only for code compiled for a CPU that has it.
// fms(a, b, c) = a*b - c, one rounding.  Optimising compilers emit it as
// the fused multiply-subtract instruction, which returns a NaN c as it is;
// unoptimised x86 code would negate c first and fuse an add, flipping a
// NaN tail's sign, so there the instruction is spelled out.
struct HardwareFma {
  [[gnu::always_inline]] static inline double fma(double a, double b, double c) {
    return __builtin_fma(a, b, c);
  }
  [[gnu::always_inline]] static inline double fms(double a, double b, double c) {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__OPTIMIZE__)
    __asm__("vfmsub231sd %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));  // c = a*b - c
    return c;
#else
    return __builtin_fma(a, b, -c);
#endif
  }
};

// cos(x + y) for |x| <= pi/4, |y| <= ulp(x)/2.  Every operation is rounded
// on its own except the five Horner steps and z*r - x*y, which are fused.
template <class Fma>
[[gnu::always_inline]] inline double kernel_cos_eval(double x, double y) {
  const __int32_t ix = kcos::abs_high_word(x);
  if (ix < kcos::kTinyBelow) {
    // cos x rounds to 1.  The conversion is the flag: it raises inexact for
    // every non-zero x (subnormals included) and nothing for +-0.
    if (static_cast<__int32_t>(x) == 0) return one;
  }
  const double z = x * x;
  double p = Fma::fma(z, C6, C5);
  p = Fma::fma(z, p, C4);
  p = Fma::fma(z, p, C3);
  p = Fma::fma(z, p, C2);
  p = Fma::fma(z, p, C1);
  const double r = p * z;
  const double t = x * y;
  const double s = Fma::fms(z, r, t);  // z*r - x*y, one rounding
  const double qx = kcos::split_term(ix);
  const double hz = 0.5 * z - qx;
  const double a = one - qx;
  return a - (hz - s);
}

}  // namespace

#endif
