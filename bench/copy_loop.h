// SPDX-License-Identifier: MIT
// The memory-speed reference: moves the bytes the batch form moves (reads
// x, and y when given; writes out) with no arithmetic, out[i] taking the
// bits of x[i] xor y[i], or of x[i].  It treats large arrays as the batch
// form does (k_cos_array_streaming.h): prefetches and non-temporal stores.
#ifndef KCOS_BENCH_COPY_LOOP_H
#define KCOS_BENCH_COPY_LOOP_H

#include <cstddef>

namespace kcos::bench {
void copy_loop(std::size_t n, const double* x, const double* y, double* out);
}

#endif
