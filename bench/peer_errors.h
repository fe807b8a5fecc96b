// SPDX-License-Identifier: MIT
// How far a batch peer's results are from MPFR's cosine, in ulps: the
// largest error over the benchmarks' uniform inputs, against the cosine of
// what it is given (cos(x + y) for a peer that takes the tails, cos(x) for
// one that takes the heads alone).
#ifndef KCOS_BENCH_PEER_ERRORS_H
#define KCOS_BENCH_PEER_ERRORS_H

#include "vector_peers.h"

namespace kcos::bench {

double largest_error_ulps(BatchFn f, bool takes_tails);

}  // namespace kcos::bench

#endif
