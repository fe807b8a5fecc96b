// SPDX-License-Identifier: MIT
// Four-lane AVX2 cosines of the system libm (libmvec) and SLEEF, applied
// to an array of heads (they take no tails: y is not read).  Call only
// when avx2_available().
#ifndef KCOS_BENCH_VECTOR_PEERS_H
#define KCOS_BENCH_VECTOR_PEERS_H

#include <cstddef>

namespace kcos::bench {
bool avx2_available();
void libmvec_cos_avx2(std::size_t n, const double* x, const double* y, double* out);
void sleef_cos_u10_avx2(std::size_t n, const double* x, const double* y, double* out);
void sleef_cos_u35_avx2(std::size_t n, const double* x, const double* y, double* out);
}  // namespace kcos::bench

#endif
