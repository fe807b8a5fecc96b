// SPDX-License-Identifier: MIT
// The MPFR reference for cos(x + y): the correctly rounded binary64 value and
// the error of a result in ulps.  Thread-safe: each thread keeps its own
// MPFR variables.
#ifndef KCOS_SUPPORT_MPFR_REFERENCE_H
#define KCOS_SUPPORT_MPFR_REFERENCE_H

namespace kcos::ref {

// The binary64 rounding directions: the kernel's results are measured in
// each, against cos(x + y) correctly rounded in the same direction.
enum class Rounding { nearest, upward, downward, toward_zero };

// cos(x + y) correctly rounded to binary64 in `mode` (to nearest: ties to
// even).  x + y is formed exactly.  NaN when x + y is not finite.
double correctly_rounded_cos(double x, double y, Rounding mode = Rounding::nearest);

// |got - cos(x + y)| / ulp(cos(x + y)), with cos(x + y) to 160 bits and ulp(v)
// the spacing of binary64 numbers in the binade of v.  0 when both the exact
// value and got are NaN; +infinity when only one of them is.
double ulp_error(double x, double y, double got);

struct Measurement {
  double error_ulps = 0;           // as ulp_error
  bool correctly_rounded = false;  // got is cos(x + y) rounded in the mode
};

// ulp_error(x, y, got) and whether got is correctly rounded in `mode`, from
// one evaluation of cos(x + y) (a second only where 160 bits cannot tell).
Measurement measure(double x, double y, double got, Rounding mode);

}  // namespace kcos::ref

#endif
