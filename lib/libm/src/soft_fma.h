// SPDX-License-Identifier: MIT
// The library's own fused multiply-add, for CPUs without the instruction:
// correctly rounded in the current rounding mode, with IEEE 754's flags, on
// every target, so that no bit of the kernel depends on the C library's fma
// (MinGW's, for one, is not correctly rounded).
//
// Internal: the names carry the library's reserved prefix and are not
// exported from the shared library.
#ifndef KCOS_SOFT_FMA_H
#define KCOS_SOFT_FMA_H

extern "C" {

// a*b + c, rounded once.  Flags: inexact, overflow, underflow (tiny and
// inexact, tininess detected as this CPU's own arithmetic detects it: after
// rounding on x86, MIPS and RISC-V, before elsewhere), invalid for a
// signalling operand, inf*0 with a non-NaN addend, and inf - inf.  A NaN
// result is the first NaN operand of (a, b, c), as this CPU's arithmetic
// passes a NaN on (on x86, the very bits the fused instructions return: the
// addend's NaN only when neither factor is NaN); inf*0 + qNaN returns the
// qNaN without invalid, as x86 does.
double __kcos_fma(double a, double b, double c);

// a*b - c, rounded once, with a NaN c propagated unchanged (not negated),
// as x86's vfmsub instructions do: the first NaN of (a, b, c) as above.
double __kcos_fms(double a, double b, double c);

}  // extern "C"

#endif
