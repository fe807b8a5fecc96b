// SPDX-License-Identifier: MIT
// A seeded sweep of the kernel against MPFR, split into fixed chunks so the
// report is the same whatever the number of threads.
#ifndef KCOS_SUPPORT_ACCURACY_SWEEP_H
#define KCOS_SUPPORT_ACCURACY_SWEEP_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "contract_sampler.h"
#include "mpfr_reference.h"
#include "name_table.h"

namespace kcos::sweep {

using ref::Rounding;

// The rounding modes by their command-line names, to nearest first.
inline constexpr NameTable<Rounding, 4> kRoundingNames{{
    {"nearest", Rounding::nearest},
    {"upward", Rounding::upward},
    {"downward", Rounding::downward},
    {"towardzero", Rounding::toward_zero},
}};

std::optional<Rounding> rounding_from_name(std::string_view name);
std::string_view rounding_name(Rounding mode);
// "to nearest", "upward", "downward", "toward zero".
const char* rounding_title(Rounding mode);

// __kernel_cos(x, y) with the rounding mode set to `mode` for this call
// alone and restored after it; the kernel itself never changes the mode.
double kernel_in_mode(double x, double y, Rounding mode);

// Whether `mode` can be set on this target: fesetround takes effect (not
// so on WebAssembly, which always rounds to nearest, or soft-float ARM).
bool rounding_available(Rounding mode);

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
