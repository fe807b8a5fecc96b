// SPDX-License-Identifier: MIT
// The least any bit-exact batch form must do per element: the square, the
// five fused steps, the two products, the fused difference z*r - x*y, the
// fused 0.5*z - qx (0.5*z is exact) and the three subtractions, with the
// split term qx precomputed.  Vectorised with the best SIMD the CPU has; no
// classification, no selects, no tail handling beyond a scalar remainder.
// floor_loop takes one vector per step; floor_loop_by_two takes two with
// their operations interleaved, as the batch form does.
#ifndef KCOS_BENCH_FLOOR_LOOP_H
#define KCOS_BENCH_FLOOR_LOOP_H

#include <cstddef>

namespace kcos::bench {
void floor_loop(std::size_t n, const double* x, const double* y, const double* qx, double* out);
void floor_loop_by_two(std::size_t n, const double* x, const double* y, const double* qx, double* out);
}  // namespace kcos::bench

#endif
