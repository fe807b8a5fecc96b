// SPDX-License-Identifier: MIT
// How the batch form's SIMD builds treat arrays too large for the caches:
// from kStreamingStoresFrom elements on they prefetch the inputs
// kPrefetchAhead elements ahead, and store with non-temporal stores when
// out overlaps neither input (an in-place call reads each line it writes,
// so bypassing the cache buys nothing there).  The benchmarks' copy loop
// follows the same rules.
#ifndef KCOS_K_COS_ARRAY_STREAMING_H
#define KCOS_K_COS_ARRAY_STREAMING_H

#include <cstddef>
#include <cstdint>

namespace kcos {

// In elements; chosen from the measured curve (docs/performance.md).
inline constexpr std::size_t kStreamingStoresFrom = std::size_t{1} << 20;
inline constexpr std::size_t kPrefetchAhead = 1024;

// Whether [a, a + n) and [b, b + n) share no byte.
inline bool disjoint(const double* a, const double* b, std::size_t n) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t bytes = n * sizeof(double);
  return pa >= pb + bytes || pb >= pa + bytes;
}

// The address kPrefetchAhead elements beyond p, which may lie past the
// array (a prefetch never faults).
inline const double* prefetch_address(const double* p) {
  return reinterpret_cast<const double*>(reinterpret_cast<std::uintptr_t>(p) + kPrefetchAhead * sizeof(double));
}

// y may be null (no tails read).
inline bool streaming_stores_pay(std::size_t n, const double* x, const double* y, const double* out) {
  return n >= kStreamingStoresFrom && reinterpret_cast<std::uintptr_t>(out) % sizeof(double) == 0 &&
         disjoint(out, x, n) && (y == nullptr || disjoint(out, y, n));
}

}  // namespace kcos

#endif
