// SPDX-License-Identifier: MIT
// The batch cosines the benchmarks compare: the library's exported batch
// form (the build the loader bound), each SIMD build of it this CPU runs,
// called directly, and, where this CPU runs them, the vector cosines of the
// system libm (libmvec) and SLEEF for each build's vector unit (the table
// of builds, k_cos_builds.def, lists them), applied to an array of heads
// (they take no tails: y is not read).
#ifndef KCOS_BENCH_VECTOR_PEERS_H
#define KCOS_BENCH_VECTOR_PEERS_H

#include <cstddef>
#include <string>
#include <vector>

namespace kcos::bench {

using BatchFn = void (*)(std::size_t n, const double* x, const double* y, double* out);

struct BatchPeer {
  std::string name;    // without the benchmark's "batch/" or "curve/" prefix
  BatchFn f;
  std::string target;  // the vector unit it runs on: its build's label
  bool takes_tails;    // reads y: its error is against cos(x + y), not cos(x)
  bool on_curve;       // also measured over array sizes
  std::string build;   // the library's build it calls directly, or ""
};

// "kcos_" and the build's name: the library's build called directly; with
// "_y_null" after it, called with y = NULL, on the heads alone, as the
// peers that take no tails are.
std::string build_peer_name(const std::string& build);
std::string heads_only_name(const std::string& build);

// The vector unit a build of the library runs on.
std::string target_of_build(const std::string& build);

// __kernel_cos_array first, then the library's SIMD builds this CPU runs
// (each with tails and with y = NULL), then the peers of each unit it
// runs.
std::vector<BatchPeer> batch_peers();

}  // namespace kcos::bench

#endif
