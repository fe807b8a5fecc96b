// SPDX-License-Identifier: MIT
#include "peer_errors.h"

#include <algorithm>
#include <vector>

#include "bench_inputs.h"
#include "mpfr_reference.h"

namespace kcos::bench {

// Calls f once on the whole uniform set and keeps the worst per-element error; a peer without
// tails is judged with y as 0, since it never reads the tails supplied.
double largest_error_ulps(BatchFn f, bool takes_tails) {
  const Inputs& in = inputs(sample::Region::uniform);
  std::vector<double> out(kInputCount);
  f(kInputCount, in.x.data(), in.y.data(), out.data());
  double largest = 0;
  for (std::size_t i = 0; i < kInputCount; ++i) {
    largest = std::max(largest, ref::ulp_error(in.x[i], takes_tails ? in.y[i] : 0.0, out[i]));
  }
  return largest;
}

}  // namespace kcos::bench
