// SPDX-License-Identifier: MIT
// The batch peers over array sizes from 2^4 to 2^26 elements, from the
// first-level cache to far beyond the last: "curve/<peer>/<n>", and the
// table of ns per element for the plot.
#ifndef KCOS_BENCH_ARRAY_SIZES_H
#define KCOS_BENCH_ARRAY_SIZES_H

#include <cstddef>
#include <string>

#include "ratio_reporter.h"

namespace kcos::bench {

inline constexpr std::size_t kOutOfCacheSize = std::size_t{1} << 24;

// The name of the curve's benchmark of `peer` at n elements.
std::string curve_name(const std::string& peer, std::size_t n);

void register_array_sizes();

// Writes a comment line giving the last-level cache's size in bytes, a
// header line naming the columns, and one line per size: n and each
// peer's ns per element.  Nothing when the run did not measure the curve.
void write_array_sizes_table(const RatioReporter& reporter, const char* path);

}  // namespace kcos::bench

#endif
