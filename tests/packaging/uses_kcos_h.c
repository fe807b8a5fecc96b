/* SPDX-License-Identifier: MIT */
/* Includes the public header twice and binds its declarations to pointers of
   the documented types; the tests compile this as C89, C99, C11 and C++ with
   every warning an error. */
#include <kcos.h>
#include <kcos.h>

static double (*const scalar)(double, double) = __kernel_cos;
static void (*const batch)(size_t, const double *, const double *, double *) = __kernel_cos_array;

int main(void) {
  double out[1];
  batch(1, out, NULL, out);
  return scalar(0.0, 0.0) == 1.0 ? 0 : 1;
}
