// SPDX-License-Identifier: MIT
// Small batches: n = 1 to 64 elements per call, one batch call against n
// scalar calls, each over the 4096 uniform inputs in consecutive chunks of
// n: "small/scalar_calls/<n>", "small/__kernel_cos_array/<n>" (through the
// exported symbol, as callers call it: the build the loader bound) and
// "small/kcos_<build>/<n>" for each other SIMD build this CPU runs, called
// directly.
#ifndef KCOS_BENCH_SMALL_BATCHES_H
#define KCOS_BENCH_SMALL_BATCHES_H

#include "ratio_reporter.h"

namespace kcos::bench {

void register_small_batches();

// For each batch line that ran: the ratio at each n measured, the
// crossover when every n from 1 to 64 was measured (the smallest n from
// which on every batch call is faster than its scalar calls), and every
// measured n >= 4 at which the batch call is slower.  Nothing when no
// small/ benchmark ran.
void print_small_batches(const RatioReporter& reporter);

}  // namespace kcos::bench

#endif
