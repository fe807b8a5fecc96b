// SPDX-License-Identifier: MIT
#include "copy_loop.h"

#include <bit>
#include <cstdint>

#include "k_cos_array_streaming.h"

// Highway 1.0.3 means to dispatch to AVX3_DL where the compiler flags put
// it in the baseline, but tests an undefined macro for it, and then stops
// ("best baseline should be included in dynamic targets"): a -march with
// AVX3_DL's features (-march=native on Zen 4 or Ice Lake and later) asks
// for it here, with the test Highway makes of the baseline.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && \
    defined(__AVXVNNI__) && defined(__VAES__) && defined(__VPCLMULQDQ__) && defined(__AVX512VBMI__) &&  \
    defined(__AVX512VBMI2__) && defined(__AVX512VPOPCNTDQ__) && defined(__AVX512BITALG__) &&              \
    !defined(HWY_WANT_AVX3_DL)
#define HWY_WANT_AVX3_DL
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "copy_loop.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace kcos::bench::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Scalar form of one lane of copy_vectors. The xor acts on the bits, not the values, so equal x[i]
// and y[i] give +0.0.
double moved(const double* x, const double* y, std::size_t i) {
  if (y == nullptr) return x[i];
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x[i]) ^ std::bit_cast<std::uint64_t>(y[i]));
}

// Two vectors per step, as the batch form.
template <bool kStream, bool kPrefetch>
std::size_t copy_vectors(std::size_t n, const double* x, const double* y, double* out) {
  const hn::ScalableTag<std::uint64_t> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto* ux = reinterpret_cast<const std::uint64_t*>(x);
  const auto* uy = reinterpret_cast<const std::uint64_t*>(y);
  auto* uout = reinterpret_cast<std::uint64_t*>(out);
  std::size_t i = 0;
  // Stops when fewer than two vectors remain and returns the count done: with 8 lanes and n = 37
  // that is 32, leaving 5 to the caller.
  for (; i + 2 * lanes <= n; i += 2 * lanes) {
    if (kPrefetch) {
      // Every 64-byte line of each input, as the batch form does.
      for (std::size_t k = 0; k < 2 * lanes; k += 64 / sizeof(double)) {
        hwy::Prefetch(prefetch_address(x + i + k));
        if (uy != nullptr) hwy::Prefetch(prefetch_address(y + i + k));
      }
    }
    for (std::size_t k = 0; k < 2; ++k) {
      auto v = hn::LoadU(d, ux + i + k * lanes);
      if (uy != nullptr) v = hn::Xor(v, hn::LoadU(d, uy + i + k * lanes));
      if (kStream) {
        // Stream needs an address aligned to the vector, so callers of the kStream form must align
        // out first.
        hn::Stream(v, d, uout + i + k * lanes);
      } else {
        hn::StoreU(v, d, uout + i + k * lanes);
      }
    }
  }
  return i;
}

void copy_loop_target(std::size_t n, const double* x, const double* y, double* out) {
  // Keeps a null y null; an offset added to it would defeat the null tests in copy_vectors and
  // moved.
  const auto tail = [&](std::size_t i) { return y == nullptr ? y : y + i; };
  std::size_t i = 0;
  if (streaming_stores_pay(n, x, y, out)) {
    // Up to the first element aligned to a vector, then streamed.
    const std::size_t vector_bytes = hn::Lanes(hn::ScalableTag<double>()) * sizeof(double);
    // With 64-byte vectors and out 16 bytes past a boundary, this copies (64 - 16) / 8 = 6
    // elements.
    for (; reinterpret_cast<std::uintptr_t>(out + i) % vector_bytes != 0; ++i) out[i] = moved(x, y, i);
    i += copy_vectors<true, true>(n - i, x + i, tail(i), out + i);
    // Streamed stores are weakly ordered; the flush orders them before the stores that follow.
    hwy::FlushStream();
  } else if (n >= kStreamingStoresFrom) {
    i = copy_vectors<false, true>(n, x, y, out);
  }
  // Small arrays are copied here. After either large path fewer than two vectors remain, so this
  // makes no step and the scalar loop finishes.
  i += copy_vectors<false, false>(n - i, x + i, tail(i), out + i);
  for (; i < n; ++i) out[i] = moved(x, y, i);
}

}  // namespace kcos::bench::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kcos::bench {
HWY_EXPORT(copy_loop_target);
void copy_loop(std::size_t n, const double* x, const double* y, double* out) {
  HWY_DYNAMIC_DISPATCH(copy_loop_target)(n, x, y, out);
}
}  // namespace kcos::bench
#endif
