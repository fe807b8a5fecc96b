// SPDX-License-Identifier: MIT
#include "measure/default_environment.h"

#include <cfenv>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace kcos::tool {

void use_default_environment() {
  std::fesetenv(FE_DFL_ENV);
#if defined(__x86_64__) || defined(__i386__)
  // MXCSR's flush-to-zero (bit 15) and denormals-are-zero (bit 6), which
  // not every C library's default environment clears.
  _mm_setcsr(_mm_getcsr() & ~0x8040u);
#endif
}

}  // namespace kcos::tool
