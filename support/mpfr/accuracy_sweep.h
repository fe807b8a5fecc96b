// SPDX-License-Identifier: MIT
// A seeded sweep of the kernel against MPFR, split into fixed chunks so the
// report is the same whatever the number of threads.
#ifndef KCOS_SUPPORT_ACCURACY_SWEEP_H
#define KCOS_SUPPORT_ACCURACY_SWEEP_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "contract_sampler.h"
#include "mpfr_reference.h"
#include "rounding_modes.h"

namespace kcos::sweep {

// Errors by tenth of an ulp: bucket k holds [k/10, (k+1)/10), the last one
// everything from 1 ulp up.
inline constexpr std::size_t kHistogramBuckets = 11;

struct Options {
  sample::Region region = sample::Region::all;
  std::uint64_t samples = 1'000'000;
  std::uint64_t seed = 1;
  Rounding rounding = Rounding::nearest;  // the kernel's calls only
  unsigned threads = 0;          // 0: all cores
  std::size_t envelope_bins = 0;  // 0: no envelope
  // Called from worker threads with the number of samples done so far.
  std::function<void(std::uint64_t)> progress;
};

struct Point {
  double x = 0, y = 0, result = 0, error_ulps = -1;
};

struct Report {
  Rounding rounding = Rounding::nearest;  // the mode of the kernel's calls
  std::uint64_t samples = 0;
  std::uint64_t correctly_rounded = 0;  // cos(x + y) rounded in the sweep's mode
  Point worst;
  std::array<std::uint64_t, kHistogramBuckets> histogram{};
  // The largest error in each of envelope_bins equal bins of x over
  // [-pi/4, pi/4]; error_ulps is -1 where a bin got no sample.
  std::vector<Point> envelope;
};

Report run(const Options& options);

// The sampler seed of one chunk of a sweep.
std::uint64_t chunk_seed(std::uint64_t seed, std::uint64_t chunk);

inline constexpr std::uint64_t kChunkSize = 1 << 14;

}  // namespace kcos::sweep

#endif
