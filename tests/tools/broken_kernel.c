/* SPDX-License-Identifier: MIT */
/* A stand-in for libkcos.so.1, with the library's exports and versions but a
   wrong kernel (the first two terms of the series): kcos selftest must find
   it out, and kcos info must not take it for one of the library's builds. */
#include <stddef.h>

double __kernel_cos(double x, double y) {
  const double s = x + y;
  return 1.0 - 0.5 * s * s;
}

void __kernel_cos_array(size_t n, const double* x, const double* y, double* out) {
  for (size_t i = 0; i < n; ++i) out[i] = __kernel_cos(x[i], y == NULL ? 0.0 : y[i]);
}
