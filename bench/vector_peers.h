// SPDX-License-Identifier: MIT
// The batch cosines the benchmarks compare: the library's batch form and,
// on a CPU with AVX2, the four-lane AVX2 cosines of the system libm
// (libmvec) and SLEEF, applied to an array of heads (they take no tails: y
// is not read).
#ifndef KCOS_BENCH_VECTOR_PEERS_H
#define KCOS_BENCH_VECTOR_PEERS_H

#include <cstddef>
#include <vector>

namespace kcos::bench {

using BatchFn = void (*)(std::size_t n, const double* x, const double* y, double* out);

struct BatchPeer {
  const char* name;  // without the benchmark's "batch/" or "curve/" prefix
  BatchFn f;
  bool takes_tails;  // reads y: its error is against cos(x + y), not cos(x)
  bool on_curve;  // also measured over array sizes
};

// __kernel_cos_array first, then the AVX2 peers where the CPU has AVX2.
std::vector<BatchPeer> batch_peers();

}  // namespace kcos::bench

#endif
