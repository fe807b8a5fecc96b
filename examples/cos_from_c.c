// SPDX-License-Identifier: MIT
/* Calls the kernel from C, one argument at a time and as a batch, and prints
   the bits of every result: head, tail, cosine, as binary64 bit patterns.
   Build:  cc -std=c11 cos_from_c.c -lkcos -lm */
#include <kcos.h>

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint64_t bits_of(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

static void print_call(const char *how, double x, double y, double result) {
  printf("%-8s %016" PRIX64 " %016" PRIX64 " %016" PRIX64 "\n", how, bits_of(x), bits_of(y),
         bits_of(result));
}

int main(void) {
  /* pi/4 as head + tail: the binary64 nearest pi/4, and the rest of pi/4. */
  const double head = 0x1.921fb54442d18p-1;
  const double tail = 0x1.1a62633145c07p-55;
  print_call("scalar", head, tail, __kernel_cos(head, tail));

  /* A batch with all-zero tails: y may be NULL. */
  const double x[] = {
      0x1p-28,      -0.0,                  /* tiny: exactly 1 */
      0.1,          0x1.33332ffffffffp-2,  /* narrow, up to its last head */
      0x1.33333p-2, 0.5,          0x1.9p-1, /* wide, qx = |x|/4 truncated */
      0x1.90001p-1,                        /* wide, qx = 0.28125 */
  };
  enum { n = sizeof x / sizeof x[0] };
  double out[n];
  __kernel_cos_array(n, x, NULL, out);
  for (size_t i = 0; i < n; ++i) print_call("batch", x[i], 0.0, out[i]);

  /* In place: out may be x (or y). */
  const double heads[] = {head, 0.5, -0.5};
  const double tails[] = {tail, 0x1p-60, -0x1p-60};
  enum { m = sizeof heads / sizeof heads[0] };
  double work[m];
  memcpy(work, heads, sizeof work);
  __kernel_cos_array(m, work, tails, work);
  for (size_t i = 0; i < m; ++i) print_call("in-place", heads[i], tails[i], work[i]);
  return 0;
}
