// SPDX-License-Identifier: MIT
// A seeded sweep of the kernel against MPFR, in constant memory whatever
// the number of samples.  The samples are cut into fixed chunks, each drawn
// from a sampler seeded by the sweep's seed and the chunk's number; each
// chunk's tally (counts, histogram, largest error, and a fixed table of
// bins over the region's heads) is folded into the total in chunk order.
// So the report is the same, bit for bit, for a seed and a number of
// samples, whatever the number of threads.
#ifndef KCOS_SUPPORT_ACCURACY_SWEEP_H
#define KCOS_SUPPORT_ACCURACY_SWEEP_H

#include <array>
#include <atomic>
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

inline constexpr std::uint64_t kChunkSize = 1 << 14;
// The most bins a table may have.
inline constexpr std::size_t kMaxBins = 10'000;
// Where the second table starts, if the region's heads start below: the
// heads under it fall in its first bin (the tiny piece's error there is
// below 2^-26 ulp, x^2/2 in units of 2^-53).
inline constexpr double kLogTableFrom = 0x1p-40;

struct Options {
  sample::Region region = sample::Region::all;
  std::uint64_t samples = 1'000'000;  // 1 .. 2^64 - 1
  std::uint64_t seed = 1;
  Rounding rounding = Rounding::nearest;  // the kernel's calls only
  unsigned threads = 0;   // 0: the CPUs this process may use
  std::size_t bins = 0;   // of the table over the region's |x|; 0: none
  // Of a second table, in equal steps of the bit pattern of |x| over the
  // region's heads from kLogTableFrom up (every binade the same width, as
  // on a log scale); 0: none.
  std::size_t log_bins = 0;
  // Called from worker threads with the number of samples done so far.
  std::function<void(std::uint64_t)> progress;
  // Set (from any thread, or a signal handler) to stop early: the report
  // then holds the samples evaluated so far.
  const std::atomic<bool>* stop = nullptr;
};

// How a sweep is cut up, from its options alone.
struct Plan {
  std::uint64_t samples = 0;
  std::uint64_t chunks = 0;      // of kChunkSize samples, the last one maybe fewer
  std::uint64_t last_chunk = 0;  // samples in the last chunk
  unsigned threads = 0;          // started: never more than there are chunks
  std::size_t window = 0;        // chunk tallies held at once
};

Plan plan_of(const Options& options);

struct Point {
  double x = 0, y = 0, result = 0, error_ulps = -1;
};

// A bin of the table: the samples whose |x| fell in it.
struct Bin {
  std::uint64_t count = 0;
  double error_sum = 0;  // the mean is error_sum / count
  Point worst;           // error_ulps is -1 while the bin is empty
};

// What the samples evaluated add up to.
struct Totals {
  std::uint64_t samples = 0;            // evaluated
  std::uint64_t correctly_rounded = 0;  // cos(x + y) rounded in the sweep's mode
  double error_sum = 0;                 // over every sample: the mean is error_sum / samples
  Point worst;                          // the first sample with the largest error
  std::array<std::uint64_t, kHistogramBuckets> histogram{};
  std::vector<Bin> bins;                // the table, empty without one
  std::vector<Bin> log_bins;            // the second table, empty without one
};

struct Report : Totals {
  Rounding rounding = Rounding::nearest;  // the mode of the kernel's calls
  Plan plan;
  bool partial = false;  // stopped before every sample was evaluated
  // The table's bins are equal bins of |x| over the region's heads; the
  // second table's over log_span.
  Heads span{0, 0};
  Heads log_span{0, 0};
};

Report run(const Options& options);

// The bin of |x| in a table of n bins over span.
std::size_t bin_of(double x, Heads span, std::size_t n);
// The same in equal steps of the bit pattern of |x| over span, in integer
// arithmetic; and the bit pattern where bin k of n starts.
std::size_t log_bin_of(double x, Heads span, std::size_t n);
std::uint64_t log_bin_start(Heads span, std::size_t n, std::size_t k);

// The sampler seed of one chunk of a sweep.
std::uint64_t chunk_seed(std::uint64_t seed, std::uint64_t chunk);

}  // namespace kcos::sweep

#endif
