// SPDX-License-Identifier: MIT
// The few C library functions that the library's objects and the compiler's
// code call, for a machine without one.  The harness links no C library: a
// function missing here fails the link.
#include <fenv.h>

#include <cstddef>
#include <cstdint>

#include "machine.h"

// x86-64's FE_* values are MXCSR's flag bits.
static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08 && FE_UNDERFLOW == 0x10 &&
              FE_INEXACT == 0x20);
static_assert(FE_TONEAREST == 0 && FE_DOWNWARD == 0x400 && FE_UPWARD == 0x800 && FE_TOWARDZERO == 0xC00);

extern "C" {

// Sets the flags in MXCSR, where the kernel's SSE and AVX arithmetic
// raises its own (every exception is masked: nothing traps).
int feraiseexcept(int excepts) noexcept {
  bochs::set_mxcsr(bochs::mxcsr() | (static_cast<std::uint32_t>(excepts) & FE_ALL_EXCEPT));
  return 0;
}

// MXCSR's rounding control, bits 13-14, as FE_* (x87's bits 10-11).
int fegetround() noexcept { return static_cast<int>((bochs::mxcsr() >> 3) & 0xC00); }

void* memcpy(void* dst, const void* src, std::size_t n) noexcept {
  void* d = dst;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d <= s || d >= s + n) return memcpy(dst, src, n);
  while (n-- > 0) d[n] = s[n];
  return dst;
}

void* memset(void* dst, int c, std::size_t n) noexcept {
  void* d = dst;
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
  return dst;
}

int memcmp(const void* a, const void* b, std::size_t n) noexcept {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
