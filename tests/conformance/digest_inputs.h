// SPDX-License-Identifier: MIT
// What the conformance digests are made of: the fixed, seeded inputs in
// their order, the hash that folds the results, the blocks the batch form
// is called on, the encoding of the flags and the flag cases.  Header-only
// and with nothing from the C library, so that the freestanding harness
// (tests/bochs/) computes the same digests as conformance_check.cpp.
#ifndef KCOS_CONFORMANCE_DIGEST_INPUTS_H
#define KCOS_CONFORMANCE_DIGEST_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

#include "binary64.h"
#include "contract_sampler.h"

namespace kcos::conformance {

// FNV-1a over 64-bit words, NaNs folded to one pattern.
class Digest {
 public:
  void add_word(std::uint64_t w) {
    for (int i = 0; i < 8; ++i) {
      h_ = (h_ ^ ((w >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    }
  }
  void add_result(double r) { add_word(r != r ? 0x7FF8000000000000ull : binary64::bits(r)); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xCBF29CE484222325ull;
};

// The IEEE flags as the full digest encodes them: FE_* values differ
// between targets.
inline constexpr std::uint64_t kDigestInexact = 1, kDigestUnderflow = 2, kDigestOverflow = 4,
                               kDigestDivByZero = 8, kDigestInvalid = 16;

// The sampled part of the inputs: each region's count, seeded 1, 2, ...
inline constexpr std::pair<sample::Region, int> kSampledParts[] = {
    {sample::Region::uniform, 300'000},    {sample::Region::near_zero, 200'000},
    {sample::Region::tiny, 50'000},        {sample::Region::narrow, 100'000},
    {sample::Region::qx_from_x, 100'000},  {sample::Region::fixed, 100'000},
    {sample::Region::thresholds, 200'000}, {sample::Region::near_pi4, 50'000}};
// Each threshold edge's neighbours, bit by bit, on either side.
inline constexpr int kEdgeNeighbours = 64;
// Arbitrary bit patterns, one in kExponentOnesEvery followed by the same
// pattern with an all-ones exponent (a NaN or an infinity).
inline constexpr int kArbitraryPatterns = 200'000;
inline constexpr int kExponentOnesEvery = 8;

// How many inputs there are, and where each part starts.
inline constexpr std::size_t kSampledInputs = [] {
  std::size_t n = 0;
  for (const auto& part : kSampledParts) n += static_cast<std::size_t>(part.second);
  return n;
}();
inline constexpr std::size_t kEdgeInputs = sample::kThresholdEdges.size() * kEdgeNeighbours * 2 * 3 * 2;
inline constexpr std::size_t kArbitraryInputs =
    kArbitraryPatterns + (kArbitraryPatterns + kExponentOnesEvery - 1) / kExponentOnesEvery;
inline constexpr std::size_t kDigestInputCount = kSampledInputs + kEdgeInputs + kArbitraryInputs;

// Calls f(pair) for every input, in the digests' order.
template <class F>
void for_each_digest_input(F&& f) {
  using binary64::from_bits;
  std::uint64_t seed = 1;
  for (const auto& [region, count] : kSampledParts) {
    sample::ContractSampler s(region, seed++);
    for (int i = 0; i < count; ++i) f(s.next());
  }
  // Every threshold's neighbours, bit by bit, with zero and extreme tails.
  for (const std::uint64_t e : sample::kThresholdEdges) {
    for (std::uint64_t d = 0; d < kEdgeNeighbours; ++d) {
      for (const std::uint64_t b : {e + d, e - 1 - d}) {
        const double x = from_bits(b);
        const double h = sample::half_ulp(x);
        for (const double y : {0.0, h, -h}) {
          f(sample::Pair{x, y});
          f(sample::Pair{-x, -y});
        }
      }
    }
  }
  // Arbitrary bit patterns, and exponent-all-ones ones (NaNs, infinities).
  std::mt19937_64 rng(2026);
  for (int i = 0; i < kArbitraryPatterns; ++i) {
    const std::uint64_t a = rng(), b = rng();
    f(sample::Pair{from_bits(a), from_bits(b)});
    if (i % kExponentOnesEvery == 0) f(sample::Pair{from_bits(a | binary64::kExponent), from_bits(b)});
  }
}

// The batch form takes the inputs in blocks of these lengths, one after
// another (1, 3, 5, ..., 37, 2, 4, ...): every remainder of every vector
// length up to 32 lanes.
inline constexpr std::size_t kFirstBlockLength = 1;
constexpr std::size_t next_block_length(std::size_t length) { return length % 37 + 2; }

// The flag cases: every head with every tail, the scalar kernel's flags
// of each into the full digest, the batch form's (one element) compared.
// This platform's own NaNs: MIPS's legacy encoding gives the quiet bit the
// opposite meaning, so no fixed bit pattern is signalling everywhere.
inline constexpr double kFlagCaseHeads[] = {0.0,
                                            -0.0,
                                            0x1p-1074,
                                            -0x1p-1030,
                                            0x1p-1022,
                                            0x1p-600,
                                            0x1p-28,
                                            -0x1.fffffffffffffp-28,
                                            0x1p-27,
                                            0.1,
                                            0.29999,
                                            0.5,
                                            0.78125,
                                            0.7853981633974483,
                                            1.0,
                                            1e300,
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::signaling_NaN()};
inline constexpr double kFlagCaseTails[] = {0.0,
                                            0x1p-80,
                                            -0x1p-1074,
                                            1e300,
                                            std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::signaling_NaN()};

}  // namespace kcos::conformance

#endif
