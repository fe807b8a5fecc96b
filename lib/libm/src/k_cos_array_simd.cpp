// SPDX-License-Identifier: MIT
// One SIMD build of __kernel_cos_array, compiled once per target with that
// target's flags (see lib/libm/CMakeLists.txt): Highway's static dispatch
// picks the target the flags enable, and KCOS_SIMD_BUILD names the entry
// point, e.g. __kcos_kernel_cos_array_avx2.  Which build runs is chosen once,
// at load time (k_cos_array.cpp), by the features KCOS_SIMD_FEATURES names
// (cpu_features.h): the compiler must have been given exactly those.
//
// The vector form evaluates the kernel's operations lane by lane, in the
// same order and grouping, with fused multiply-adds:
//  - the narrow branch is the wide formula with qx = 0 (a = 1 - 0 = 1 and
//    0.5*z - 0 = 0.5*z, both exact), so one expression serves both;
//  - tiny lanes (|x| < 2^-27) get x = y = 0, which yields exactly 1 with no
//    flag, and inexact is raised once if any of them had a non-zero x;
//  - 0.5*z - qx is one fused instruction: 0.5*z is exact in every lane
//    evaluated (k_cos_array_evaluate-inl.h), so the fused and the separate
//    forms round, and raise, alike.
//
// What makes it fast (docs/performance.md has the measurements):
//  - two vectors per step (four with AVX-512, from 64 elements on), so that
//    the long dependency chain of one (the five Horner steps in a row)
//    overlaps the others';
//  - the split terms of a pair from one vector of their high words in
//    32-bit lanes, with the masks of the scalar kernel's split_term: a
//    subtraction, two compares, a blend and an and for the pair;
//  - one test for tiny lanes per step, whose vectors then take the careful
//    path; the last vectors (fewer than a step) are tested one by one, so
//    that only a vector with a tiny head is evaluated the careful way;
//  - the last partial vector with masked loads where the target has them
//    (otherwise through a zero-padded copy), and masked stores where they
//    are cheap (AVX-512, SVE; AVX2 stores half vectors): nothing past n is
//    read or written;
//  - on arrays too large for the caches, prefetches of every line ahead of
//    the loads, and non-temporal stores where the output overlaps neither
//    input (k_cos_array_streaming.h).
// Everything here has internal linkage or a per-target name, so no code
// built for this target can stand in for baseline code elsewhere.
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu_features.h"
#include "k_cos_array_streaming.h"
#include "k_cos_branches.h"
#include "k_cos_coefficients.h"
#include "k_cos_variants.h"

#ifndef KCOS_SIMD_BUILD
#  error "define KCOS_SIMD_BUILD to the entry point's name"
#endif

#define HWY_COMPILE_ONLY_STATIC 1
#if defined(__aarch64__)
// Highway would add +crypto to its NEON code and +sve2-aes to its SVE2 code
// (for run-time dispatch, which it does only where it can read the hardware
// capabilities): as far as it knows here it cannot, and adds nothing to
// the build's -march.
#  define TOOLCHAIN_MISS_SYS_AUXV_H 1
#endif
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "k_cos_array_evaluate-inl.h"

static_assert(HWY_TARGET == KCOS_SIMD_EXPECTED_TARGET,
              "the compiler flags of this build do not enable the SIMD target it is named for");
static_assert(HWY_NATIVE_FMA, "a SIMD build needs a fused multiply-add instruction");
static_assert(kcos_detail::compiled_features() == KCOS_SIMD_FEATURES,
              "this build is compiled for other CPU features than the load-time check tests (cpu_features.h)");

// The x86 targets by the vectors they have: AVX-512 (HWY_AVX3 and the
// later targets that extend it, whose numbers are smaller), and AVX2 or
// AVX-512.
#define KCOS_AVX512_TARGET (HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3)
#define KCOS_X86_TARGET (HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2)

HWY_BEFORE_NAMESPACE();
namespace kcos_detail::HWY_NAMESPACE {
namespace {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DU = hn::RebindToUnsigned<D>;
using DI = hn::RebindToSigned<D>;
using D32 = hn::Repartition<std::int32_t, D>;
using V = hn::Vec<D>;
using VU = hn::Vec<DU>;
using V32 = hn::Vec<D32>;

#if KCOS_X86_TARGET
// The high words of a's and b's lanes as one vector of 32-bit lanes: in
// each 128-bit block, a's two then b's two (one shufps).
HWY_INLINE V32 high_words(V a, V b) {
  const hn::Repartition<float, D> df;
#if HWY_TARGET == HWY_AVX2
  const hn::Vec<decltype(df)> w{_mm256_shuffle_ps(hn::BitCast(df, a).raw, hn::BitCast(df, b).raw,
                                                  _MM_SHUFFLE(3, 1, 3, 1))};
#else
  const hn::Vec<decltype(df)> w{_mm512_shuffle_ps(hn::BitCast(df, a).raw, hn::BitCast(df, b).raw,
                                                  _MM_SHUFFLE(3, 1, 3, 1))};
#endif
  return hn::BitCast(D32(), w);
}
// The inverse for the split terms' high words, each over a zero low word.
HWY_INLINE void over_zero_low_words(V32 w, V& a, V& b) {
  const D32 d32;
  a = hn::BitCast(D(), hn::InterleaveLower(hn::Zero(d32), w));
  b = hn::BitCast(D(), hn::InterleaveUpper(d32, hn::Zero(d32), w));
}
#else
// Any other target: lane k of the result holds a's high word of lane k in
// its low half and b's in its high half.
HWY_INLINE V32 high_words(V a, V b) {
  return hn::OddEven(hn::BitCast(D32(), b), hn::BitCast(D32(), hn::ShiftRight<32>(hn::BitCast(DU(), a))));
}
HWY_INLINE void over_zero_low_words(V32 w, V& a, V& b) {
  const DU du;
  a = hn::BitCast(D(), hn::ShiftLeft<32>(hn::BitCast(du, w)));
  b = hn::BitCast(D(), hn::And(hn::BitCast(du, w), hn::Set(du, 0xFFFFFFFF00000000ull)));
}
#endif

// ix, the high words of |a| and |b|, packed as high_words packs them.
HWY_INLINE V32 abs_high_words(V a, V b) {
  const D32 d32;
  return hn::And(high_words(a, b), hn::Set(d32, static_cast<std::int32_t>(kcos::binary64::kHighMagnitude)));
}

// The split terms for heads with those ix (none tiny), as split_term
// (k_cos_branches.h) chooses them: ix - kQuarterStep over a zero low word (|x|/4
// with the low 32 fraction bits cleared), kFixedSplitHighWord (0.28125)
// above kFixedSplitAbove, and 0 in the narrow range: qa for a's lanes, qb
// for b's.
HWY_INLINE void split_terms(V32 ix, V& qa, V& qb) {
  const D32 d32;
  V32 q = hn::Sub(ix, hn::Set(d32, kcos::kQuarterStep));
  q = hn::IfThenElse(hn::Gt(ix, hn::Set(d32, kcos::kFixedSplitAbove)),
                     hn::Set(d32, static_cast<std::int32_t>(kcos::kFixedSplitHighWord)), q);
  q = hn::IfThenElseZero(hn::Gt(ix, hn::Set(d32, kcos::kNarrowBelow - 1)), q);
  over_zero_low_words(q, qa, qb);
}

// Whether no lane of ix (packed by high_words) is tiny.  AVX-512: the
// mask's bits compared in a general register (a kortest cost more).
HWY_INLINE bool none_tiny(V32 ix) {
  const D32 d32;
  const auto not_tiny = hn::Gt(ix, hn::Set(d32, kcos::kTinyBelow - 1));
#if KCOS_AVX512_TARGET
  return _cvtmask16_u32(not_tiny.raw) == 0xFFFFu;
#else
  return hn::AllTrue(d32, not_tiny);
#endif
}

// The heads of vectors the tiny test sent to the fast path, hidden from
// the optimiser so that no operation on them moves above that test.  g++
// takes SVE arithmetic for free of side effects and moved x*x above it,
// raising underflow for a tiny head; the other targets' vector arithmetic
// is the compilers' own, which -ftrapping-math (g++) and
// -ffp-exception-behavior=maytrap (clang++) keep in place.
HWY_INLINE V tested(V x) {
#if HWY_HAVE_SCALABLE
  __asm__ volatile("" : "+w"(x));
#endif
  return x;
}

// One vector of any heads.  tiny_seen collects the |x| bits of tiny lanes,
// so it ends non-zero iff some tiny lane had a non-zero head.
HWY_INLINE V careful_vector(V x, V y, VU& tiny_seen) {
  const D d;
  const DU du;
  const DI di;
  const VU abs_bits = hn::And(hn::BitCast(du, x), hn::Set(du, kcos::binary64::kMagnitude));
  const auto tiny = hn::Lt(hn::BitCast(di, abs_bits), hn::Set(di, std::int64_t{kcos::kTinyBelow} << 32));
  tiny_seen = hn::Or(tiny_seen, hn::IfThenElseZero(hn::RebindMask(du, tiny), abs_bits));
  const V xs = hn::IfThenZeroElse(hn::RebindMask(d, tiny), x);
  const V ys = hn::IfThenZeroElse(hn::RebindMask(d, tiny), y);
  V qx, unused;
  split_terms(abs_high_words(xs, xs), qx, unused);
  return kcos::HWY_NAMESPACE::evaluate(d, xs, ys, qx);
}

// One vector whose lanes in `real` are elements and whose other lanes hold
// x = y = 0 (which yields 1 with no flag, and is never stored): without a
// tiny head among its elements it is evaluated as the steps evaluate it,
// its chain starting at the load (in the careful path it starts after the
// masking of tiny lanes); otherwise the careful way.
HWY_INLINE V last_vector(V x, V y, hn::Mask<D> real, VU& tiny_seen) {
  const D d;
  const DI di;
  const auto abs_bits = hn::And(hn::BitCast(di, x), hn::Set(di, 0x7FFFFFFFFFFFFFFFll));
  const auto tiny = hn::Lt(abs_bits, hn::Set(di, std::int64_t{kcos::kTinyBelow} << 32));
  if (HWY_UNLIKELY(!hn::AllFalse(d, hn::And(real, hn::RebindMask(d, tiny))))) return careful_vector(x, y, tiny_seen);
  V qx, unused;
  split_terms(abs_high_words(x, x), qx, unused);
  return kcos::HWY_NAMESPACE::evaluate(d, tested(x), y, qx);
}

template <bool kHasTail>
HWY_INLINE V tail_at(const double* y, std::size_t i) {
  return kHasTail ? hn::LoadU(D(), y + i) : hn::Zero(D());
}

// Stores the first `count` lanes of v (count < a vector's lanes), half
// vectors at a time: a masked store costs more on Zen 3 (a call with
// n = 1 took twice as long).
template <class DV>
HWY_INLINE void store_first(DV d, hn::Vec<DV> v, std::size_t count, double* p) {
  if constexpr (hn::MaxLanes(DV()) > 1) {
    const hn::Half<DV> dh;
    const std::size_t half = hn::Lanes(dh);
    if (count >= half) {
      hn::StoreU(hn::LowerHalf(dh, v), dh, p);
      if (count > half) store_first(dh, hn::UpperHalf(dh, v), count - half, p + half);
    } else {
      store_first(dh, hn::LowerHalf(dh, v), count, p);
    }
  } else {
    (void)d, (void)v, (void)count, (void)p;  // count is 0
  }
}

// The first `count` (< a vector's lanes) elements, reading and writing
// nothing beyond them.
template <bool kHasTail>
HWY_INLINE void partial_vector(std::size_t count, const double* x, const double* y, double* out,
                               VU& tiny_seen) {
  const D d;
  const auto m = hn::FirstN(d, count);
#if HWY_TARGET == HWY_AVX2 || !HWY_MEM_OPS_MIGHT_FAULT
  // A masked move (vmaskmovpd on AVX2), which reads no lane left out; those
  // load as zero.
  const V vx = hn::MaskedLoad(m, d, x);
  const V vy = kHasTail ? hn::MaskedLoad(m, d, y) : hn::Zero(d);
#else
  // Through a zero-padded copy.
  HWY_ALIGN double bx[HWY_MAX_BYTES / sizeof(double)] = {};
  HWY_ALIGN double by[HWY_MAX_BYTES / sizeof(double)] = {};
  std::memcpy(bx, x, count * sizeof(double));
  if (kHasTail) std::memcpy(by, y, count * sizeof(double));
  const V vx = hn::Load(d, bx);
  const V vy = hn::Load(d, by);
#endif
  const V result = last_vector(vx, vy, m, tiny_seen);
#if KCOS_AVX512_TARGET || HWY_HAVE_SCALABLE
  // A masked store (AVX-512's k-masks, SVE's predicates), which writes no
  // lane left out.
  hn::BlendedStore(result, m, d, out);
#else
  store_first(d, result, count, out);
#endif
}

// How the steps treat memory.
enum class Memory {
  cached,    // plain stores
  prefetch,  // plain stores, the inputs prefetched
  stream,    // non-temporal stores to a vector-aligned out, the inputs prefetched
};

template <Memory kMemory>
HWY_INLINE void store(V v, double* p) {
  if (kMemory == Memory::stream) {
    hn::Stream(v, D(), p);
  } else {
    hn::StoreU(v, D(), p);
  }
}

// A pair of vectors without tiny heads, at element i; ix their packed
// high words.
template <bool kHasTail, Memory kMemory>
HWY_INLINE void fast_pair(V x0, V x1, V32 ix, const double* y, double* out, std::size_t i) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  V q0, q1;
  split_terms(ix, q0, q1);
  store<kMemory>(kcos::HWY_NAMESPACE::evaluate(d, tested(x0), tail_at<kHasTail>(y, i), q0), out + i);
  store<kMemory>(kcos::HWY_NAMESPACE::evaluate(d, tested(x1), tail_at<kHasTail>(y, i + lanes), q1), out + i + lanes);
}

// The pair of vectors at element i, whatever their heads.
template <bool kHasTail, Memory kMemory>
HWY_INLINE void pair_step(const double* x, const double* y, double* out, std::size_t i, VU& tiny_seen) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const V x0 = hn::LoadU(d, x + i), x1 = hn::LoadU(d, x + i + lanes);
  const V32 ix = abs_high_words(x0, x1);
  if (HWY_UNLIKELY(!none_tiny(ix))) {
    store<kMemory>(careful_vector(x0, tail_at<kHasTail>(y, i), tiny_seen), out + i);
    store<kMemory>(careful_vector(x1, tail_at<kHasTail>(y, i + lanes), tiny_seen), out + i + lanes);
    return;
  }
  fast_pair<kHasTail, kMemory>(x0, x1, ix, y, out, i);
}

// The two pairs at element i, with one tiny test for the four vectors.
template <bool kHasTail, Memory kMemory>
HWY_INLINE void two_pairs_step(const double* x, const double* y, double* out, std::size_t i, VU& tiny_seen) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const V x0 = hn::LoadU(d, x + i), x1 = hn::LoadU(d, x + i + lanes);
  const V x2 = hn::LoadU(d, x + i + 2 * lanes), x3 = hn::LoadU(d, x + i + 3 * lanes);
  const V32 ix01 = abs_high_words(x0, x1), ix23 = abs_high_words(x2, x3);
  if (HWY_UNLIKELY(!none_tiny(hn::Min(ix01, ix23)))) {
    for (std::size_t k = 0; k < 4 * lanes; k += lanes) {
      store<kMemory>(careful_vector(hn::LoadU(d, x + i + k), tail_at<kHasTail>(y, i + k), tiny_seen), out + i + k);
    }
    return;
  }
  fast_pair<kHasTail, kMemory>(x0, x1, ix01, y, out, i);
  fast_pair<kHasTail, kMemory>(x2, x3, ix23, y, out, i + 2 * lanes);
}

// With AVX-512, whose 32 registers hold four vectors' chains (AVX2's 16
// would spill), arrays of kTwoPairsFrom elements or more take two pairs a
// step, and their code is a function of its own: in the same function the
// longer code made calls with few elements slower.
#if KCOS_AVX512_TARGET
constexpr std::size_t kTwoPairsFrom = 64;
#endif

// As many whole pairs of vectors as fit in n, kPairs (1 or 2) a step;
// returns how many elements that was.
template <bool kHasTail, Memory kMemory, std::size_t kPairs>
HWY_INLINE std::size_t steps(std::size_t n, const double* x, const double* y, double* out, VU& tiny_seen) {
  const std::size_t lanes = hn::Lanes(D());
  const std::size_t step = 2 * kPairs * lanes;
  std::size_t i = 0;
  for (; i + step <= n; i += step) {
    if (kMemory != Memory::cached) {
      // Every 64-byte line of each input; prefetches never fault.
      for (std::size_t k = 0; k < step; k += 64 / sizeof(double)) {
        hwy::Prefetch(kcos::prefetch_address(x + i + k));
        if (kHasTail) hwy::Prefetch(kcos::prefetch_address(y + i + k));
      }
    }
    if constexpr (kPairs == 2) {
      two_pairs_step<kHasTail, kMemory>(x, y, out, i, tiny_seen);
    } else {
      pair_step<kHasTail, kMemory>(x, y, out, i, tiny_seen);
    }
  }
  if (kPairs == 2 && i + 2 * lanes <= n) {
    pair_step<kHasTail, kMemory>(x, y, out, i, tiny_seen);
    i += 2 * lanes;
  }
  return i;
}

template <bool kHasTail, std::size_t kPairs>
HWY_INLINE void kernel_cos_array_vectors(std::size_t n, const double* x, const double* y, double* out) {
  const D d;
  const DU du;
  const std::size_t lanes = hn::Lanes(d);
  VU tiny_seen = hn::Zero(du);
  std::size_t i = 0;
#if HWY_ARCH_X86
  if (kcos::streaming_stores_pay(n, x, y, out)) {
    // Up to the first element whose address is aligned to a vector, then
    // non-temporal stores, made visible to other threads before returning.
    const auto address = reinterpret_cast<std::uintptr_t>(out);
    const std::size_t head = (0 - address) % (lanes * sizeof(double)) / sizeof(double);
    if (head != 0) partial_vector<kHasTail>(head, x, y, out, tiny_seen);
    i = head;
    i += steps<kHasTail, Memory::stream, kPairs>(n - i, x + i, kHasTail ? y + i : y, out + i, tiny_seen);
    hwy::FlushStream();
  } else if (n >= kcos::kStreamingStoresFrom) {
    i = steps<kHasTail, Memory::prefetch, kPairs>(n, x, y, out, tiny_seen);
  }
#endif
  i += steps<kHasTail, Memory::cached, kPairs>(n - i, x + i, kHasTail ? y + i : y, out + i, tiny_seen);
  // Fewer than a step's elements are left: whole vectors, then the rest.
  for (; i + lanes <= n; i += lanes) {
    hn::StoreU(last_vector(hn::LoadU(d, x + i), tail_at<kHasTail>(y, i), hn::FirstN(d, lanes), tiny_seen), d,
               out + i);
  }
  if (i < n) partial_vector<kHasTail>(n - i, x + i, kHasTail ? y + i : y, out + i, tiny_seen);
  if (!hn::AllTrue(du, hn::Eq(tiny_seen, hn::Zero(du)))) std::feraiseexcept(FE_INEXACT);
}

#if KCOS_AVX512_TARGET
template <bool kHasTail>
HWY_NOINLINE void long_array(std::size_t n, const double* x, const double* y, double* out) {
  kernel_cos_array_vectors<kHasTail, 2>(n, x, y, out);
}
template <bool kHasTail>
HWY_NOINLINE void short_array(std::size_t n, const double* x, const double* y, double* out) {
  kernel_cos_array_vectors<kHasTail, 1>(n, x, y, out);
}
#endif

template <bool kHasTail>
HWY_INLINE void kernel_cos_array_any(std::size_t n, const double* x, const double* y, double* out) {
#if KCOS_AVX512_TARGET
  if (n >= kTwoPairsFrom) {
    long_array<kHasTail>(n, x, y, out);
  } else {
    short_array<kHasTail>(n, x, y, out);
  }
#else
  kernel_cos_array_vectors<kHasTail, 1>(n, x, y, out);
#endif
}

}  // namespace
}  // namespace kcos_detail::HWY_NAMESPACE

// Inside the target's attribute region, so the vector code inlines here.
extern "C" void KCOS_SIMD_BUILD(std::size_t n, const double* x, const double* y, double* out) {
  if (y == nullptr) {
    kcos_detail::HWY_NAMESPACE::kernel_cos_array_any<false>(n, x, y, out);
  } else {
    kcos_detail::HWY_NAMESPACE::kernel_cos_array_any<true>(n, x, y, out);
  }
}
HWY_AFTER_NAMESPACE();
