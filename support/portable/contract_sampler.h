// SPDX-License-Identifier: MIT
// Seeded, reproducible (head, tail) pairs from the kernel's contract:
// |x| <= pi/4 and |y| <= ulp(x)/2, drawn from named regions of the domain.
// The same seed gives the same pairs on every compiler and platform: only
// std::mt19937_64, whose output sequence is standardised, and explicit bit
// arithmetic are used (no std:: distributions).
#ifndef KCOS_SUPPORT_CONTRACT_SAMPLER_H
#define KCOS_SUPPORT_CONTRACT_SAMPLER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

#include "binary64.h"
#include "k_cos_branches.h"
#include "name_table.h"

namespace kcos::sample {

// The pieces' regions are named after them (k_cos_branches.h).  Those
// after near_pi4, and qx_from_x (the benchmarks' and the digests' set),
// have no name here.
enum class Region {
  all,         // a mix of every region below
  uniform,     // uniform over [-pi/4, pi/4]
  near_zero,   // log-uniform toward 0, subnormals included
  tiny,        // the tiny piece
  narrow,      // the narrow piece
  qx_from_x,   // qx from x: wide-low and wide-high, below 0.78125
  fixed,       // the fixed piece (qx = 0.28125)
  thresholds,  // within a few ulps to 2^40 ulps of each edge below
  near_pi4,    // just below pi/4
  // kcos names these by k_cos_branches.h: the pieces of the wide branch,
  // and the whole branch, uniform in value.
  wide_low,     // qx from x below 0.5
  wide_high,    // qx from x from 0.5 on
  wide_branch,  // all of the wide branch, the fixed piece included
};

inline constexpr NameTable<Region, 8> kRegionNames{{
    {"all", Region::all},
    {"uniform", Region::uniform},
    {"near-zero", Region::near_zero},
    {piece_name(Piece::tiny), Region::tiny},
    {piece_name(Piece::narrow), Region::narrow},
    {piece_name(Piece::fixed), Region::fixed},
    {"thresholds", Region::thresholds},
    {"near-pi4", Region::near_pi4},
}};

// Where the kernel's tests change their answer, as heads: the first narrow
// and the first wide head, the first with high word kFixedSplitAbove (still
// qx from x) and the first fixed head; and the last head, pi/4 rounded.
inline constexpr std::array<std::uint64_t, 5> kThresholdEdges{
    std::uint64_t{kTinyBelow} << 32, std::uint64_t{kNarrowBelow} << 32,
    std::uint64_t{kFixedSplitAbove} << 32, std::uint64_t{kFixedSplitAbove + 1} << 32, kPiOver4Bits};

// How far the thresholds region reaches around each edge, and the near-pi4
// region below pi/4: up to 2^N bit patterns.
inline constexpr int kThresholdReachBits = 40;
inline constexpr int kNearPi4ReachBits = 44;

inline std::optional<Region> region_from_name(std::string_view name) {
  return value_named(kRegionNames, name);
}

// The magnitudes |x| of the heads a region draws, lo <= |x| <= hi.
inline constexpr Heads magnitudes_of(Region r) {
  switch (r) {
    case Region::tiny: return {0.0, heads_of(Piece::tiny).hi};
    case Region::narrow: return {heads_of(Piece::narrow).lo, heads_of(Piece::wide_low).lo};
    case Region::qx_from_x:  // up to 0.78125, the first head with high word kFixedSplitAbove
      return {heads_of(Piece::wide_low).lo, binary64::from_bits(std::uint64_t{kFixedSplitAbove} << 32)};
    case Region::fixed: return heads_of(Piece::fixed);
    case Region::wide_low: return {heads_of(Piece::wide_low).lo, heads_of(Piece::wide_high).lo};
    case Region::wide_high: return {heads_of(Piece::wide_high).lo, heads_of(Piece::fixed).lo};
    case Region::wide_branch: return {heads_of(Piece::wide_low).lo, kPiOver4};
    case Region::thresholds: {
      const std::uint64_t lowest = kThresholdEdges[0] - (std::uint64_t{1} << kThresholdReachBits);
      return {binary64::from_bits(lowest), kPiOver4};
    }
    case Region::near_pi4:
      return {binary64::from_bits(kPiOver4Bits - (std::uint64_t{1} << kNearPi4ReachBits)), kPiOver4};
    case Region::all:
    case Region::uniform:
    case Region::near_zero: break;
  }
  return {0.0, kPiOver4};
}

// Half an ulp of x: the largest tail the contract allows with head x.
inline double half_ulp(double x) {
  const double ax = binary64::from_bits(binary64::bits(x) & binary64::kMagnitude);
  return (binary64::from_bits(binary64::bits(ax) + 1) - ax) * 0.5;
}

// The contract, a condition at a time: |x| <= pi/4 rounded, and
// |y| <= ulp(x)/2.  Both are false for NaNs.
inline bool head_in_contract(double x) {
  const double ax = binary64::from_bits(binary64::bits(x) & binary64::kMagnitude);
  return ax <= kPiOver4;
}
inline bool tail_in_contract(double x, double y) {
  const double ay = binary64::from_bits(binary64::bits(y) & binary64::kMagnitude);
  return ay <= half_ulp(x);
}

struct Pair {
  double x;
  double y;
};

class ContractSampler {
 public:
  ContractSampler(Region region, std::uint64_t seed) : region_(region), rng_(seed) {}

  Pair next() {
    const double x = head(region_ == Region::all ? mixed_region() : region_);
    return {x, tail(x)};
  }

 private:
  std::uint64_t bits() { return rng_(); }
  // Uniform in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(bits() >> 11) * 0x1p-53; }
  // Uniform integer in [lo, hi].
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) {
    return lo + bits() % (hi - lo + 1);
  }
  double with_random_sign(double m) { return (bits() & 1) ? -m : m; }

  Region mixed_region() {
    switch (bits() % 10) {
      case 0: case 1: case 2: case 3: return Region::uniform;
      case 4: case 5: return Region::near_zero;
      case 6: case 7: return Region::thresholds;
      case 8: return Region::near_pi4;
      default: return Region::fixed;
    }
  }

  // A magnitude whose bit pattern is uniform in [lo, hi]: uniform in value
  // within a binade, log-uniform across binades.
  double magnitude_between_bits(std::uint64_t lo, std::uint64_t hi) {
    return binary64::from_bits(between(lo, hi));
  }

  double head(Region r) {
    switch (r) {
      case Region::uniform:
        return (2.0 * unit() - 1.0) * kPiOver4;
      case Region::near_zero:
        return with_random_sign(magnitude_between_bits(0, kPiOver4Bits));
      case Region::tiny:
        return with_random_sign(magnitude_between_bits(0, binary64::bits(magnitudes_of(r).hi)));
      case Region::narrow:
      case Region::qx_from_x:
      case Region::fixed:
      case Region::wide_low:
      case Region::wide_high:
      case Region::wide_branch: {
        const Heads m = magnitudes_of(r);
        return with_random_sign(lerp(m.lo, m.hi));
      }
      case Region::thresholds: {
        const std::uint64_t edge = kThresholdEdges[static_cast<std::size_t>(bits() % kThresholdEdges.size())];
        const std::uint64_t reach = std::uint64_t{1} << between(0, kThresholdReachBits);
        std::uint64_t b = edge - reach + between(0, 2 * reach);
        if (b > kPiOver4Bits) b = kPiOver4Bits;
        return with_random_sign(binary64::from_bits(b));
      }
      case Region::near_pi4: {
        const std::uint64_t reach = std::uint64_t{1} << between(0, kNearPi4ReachBits);
        return with_random_sign(binary64::from_bits(kPiOver4Bits - between(0, reach)));
      }
      case Region::all:
        break;
    }
    return 0.0;
  }

  // Uniform in [lo, hi) for 0 <= lo < hi.
  double lerp(double lo, double hi) {
    const double v = lo + (hi - lo) * unit();
    return v < hi ? v : lo;
  }

  // A tail with |y| <= ulp(x)/2; exactly zero one time in eight.
  double tail(double x) {
    if ((bits() & 7) == 0) return 0.0;
    return half_ulp(x) * (2.0 * unit() - 1.0);
  }

  Region region_;
  std::mt19937_64 rng_;
};

}  // namespace kcos::sample

#endif
