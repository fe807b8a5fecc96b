// SPDX-License-Identifier: MIT
// Small batches: n = 1 to 64 elements per call, one batch call against n
// scalar calls ("small/__kernel_cos_array/<n>", "small/scalar_calls/<n>"),
// each over the 4096 uniform inputs in consecutive chunks of n.
#ifndef KCOS_BENCH_SMALL_BATCHES_H
#define KCOS_BENCH_SMALL_BATCHES_H

#include "ratio_reporter.h"

namespace kcos::bench {

void register_small_batches();

// The ratio for each n, the crossover (the smallest n from which on every
// batch call is faster than its scalar calls) and every n >= 4 at which
// the batch call is slower.
void print_small_batches(const RatioReporter& reporter);

}  // namespace kcos::bench

#endif
