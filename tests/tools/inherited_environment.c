/* SPDX-License-Identifier: MIT */
/* Preloaded into kcos by the CLI tests: a constructor that leaves the
 * floating-point environment named by KCOS_TEST_INHERITED_ENVIRONMENT
 * (towardzero, upward, downward, or ftz-daz: flush-to-zero and
 * denormals-are-zero on x86) for main() to inherit, as a program that
 * starts kcos, or a library it loads, can. */
#include <fenv.h>
#include <stdlib.h>
#include <string.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

__attribute__((constructor)) static void leave_environment(void) {
  const char *mode = getenv("KCOS_TEST_INHERITED_ENVIRONMENT");
  if (mode == NULL) return;
  if (strcmp(mode, "towardzero") == 0) fesetround(FE_TOWARDZERO);
  if (strcmp(mode, "upward") == 0) fesetround(FE_UPWARD);
  if (strcmp(mode, "downward") == 0) fesetround(FE_DOWNWARD);
#if defined(__x86_64__) || defined(__i386__)
  /* MXCSR bit 15 flushes results to zero, bit 6 reads denormals as zero. */
  if (strcmp(mode, "ftz-daz") == 0) _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
}
