// The MPFR reference for cos(x + y): the correctly rounded binary64 value and
// the error of a result in ulps.  Thread-safe: each thread keeps its own
// MPFR variables.
#ifndef KCOS_SUPPORT_MPFR_REFERENCE_H
#define KCOS_SUPPORT_MPFR_REFERENCE_H

namespace kcos::ref {

// cos(x + y) correctly rounded to binary64 (round to nearest, ties to even).
// x + y is formed exactly.  NaN when x + y is not finite.
double correctly_rounded_cos(double x, double y);

// |got - cos(x + y)| / ulp(cos(x + y)), with cos(x + y) to 160 bits and ulp(v)
// the spacing of binary64 numbers in the binade of v.  0 when both the exact
// value and got are NaN; +infinity when only one of them is.
double ulp_error(double x, double y, double got);

}  // namespace kcos::ref

#endif
