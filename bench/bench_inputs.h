// SPDX-License-Identifier: MIT
// Pre-generated reduced arguments for the benchmarks, the same for every
// peer: uniform over the contract, one set per piece (wide-low and
// wide-high as one, qx from x, up to 0.78125), and a large uniform
// set for the curve over array sizes; and the floor loop's split terms.
#ifndef KCOS_BENCH_BENCH_INPUTS_H
#define KCOS_BENCH_BENCH_INPUTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "contract_sampler.h"
#include "k_cos_branches.h"

namespace kcos::bench {

inline constexpr std::size_t kInputCount = 4096;  // 64 KiB of heads and tails: in L2

// Arrays that start on a 64-byte line, so that every peer's loads and
// stores meet the lines alike (a 512-bit access that straddles two costs
// more).
inline constexpr std::size_t kLine = 64;
template <class T>
struct LineAligned {
  using value_type = T;
  LineAligned() = default;
  template <class U>
  LineAligned(const LineAligned<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kLine})); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{kLine}); }
  friend bool operator==(const LineAligned&, const LineAligned&) { return true; }
};
using Doubles = std::vector<double, LineAligned<double>>;

struct Inputs {
  Doubles x, y;
};

// The curve's largest array: 512 MiB of heads, as much of tails and of
// results, far beyond any last-level cache.
inline constexpr std::size_t kLargestCurveSize = std::size_t{1} << 26;

inline Inputs make_inputs(sample::Region region, std::size_t count = kInputCount) {
  Inputs in;
  in.x.reserve(count);
  in.y.reserve(count);
  sample::ContractSampler s(region, 2026);
  for (std::size_t i = 0; i < count; ++i) {
    const auto [x, y] = s.next();
    in.x.push_back(x);
    in.y.push_back(y);
  }
  return in;
}

// The split term of each head, as the kernel chooses it: the floor loop's
// precomputed qx.
inline Doubles split_terms(const Doubles& x) {
  Doubles qx(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) qx[i] = split_term(abs_high_word(x[i]));
  return qx;
}

// An output buffer on a 64-byte line whose addresses do not alias the
// inputs' modulo 4 KiB: a store to out[i] and a load of x[i] or y[i] at the
// same page offset would stall the load (4K aliasing) and measure the
// allocator, not the code.  The offset is chosen against the actual input
// addresses.
class Output {
 public:
  explicit Output(const Inputs& in) : storage_(in.x.size() + 1024) {
    const auto page_offset = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 4096; };
    const std::uintptr_t ox = page_offset(in.x.data()), oy = page_offset(in.y.data());
    for (std::size_t shift = 0; shift < 512; shift += kLine / sizeof(double)) {
      const std::uintptr_t o = page_offset(storage_.data() + shift);
      const auto distance = [&](std::uintptr_t a) {
        const std::uintptr_t d = (o + 4096 - a) % 4096;
        return std::min<std::uintptr_t>(d, 4096 - d);
      };
      if (distance(ox) >= 1024 && distance(oy) >= 1024) {
        data_ = storage_.data() + shift;
        return;
      }
    }
    data_ = storage_.data();
  }
  double* data() { return data_; }

 private:
  Doubles storage_;
  double* data_ = nullptr;
};

// Made on first use (a few seconds, 1 GiB); the first kInputCount pairs
// are the uniform set's.
inline const Inputs& curve_inputs() {
  static const Inputs in = make_inputs(sample::Region::uniform, kLargestCurveSize);
  return in;
}

inline const Inputs& inputs(sample::Region region) {
  static const Inputs uniform = make_inputs(sample::Region::uniform);
  static const Inputs tiny = make_inputs(sample::Region::tiny);
  static const Inputs narrow = make_inputs(sample::Region::narrow);
  static const Inputs qx_from_x = make_inputs(sample::Region::qx_from_x);
  static const Inputs fixed = make_inputs(sample::Region::fixed);
  switch (region) {
    case sample::Region::tiny: return tiny;
    case sample::Region::narrow: return narrow;
    case sample::Region::qx_from_x: return qx_from_x;
    case sample::Region::fixed: return fixed;
    default: return uniform;
  }
}

}  // namespace kcos::bench

#endif
