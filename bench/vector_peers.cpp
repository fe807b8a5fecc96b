// SPDX-License-Identifier: MIT
#include "vector_peers.h"

#include <immintrin.h>

#include <cmath>

extern "C" {
__m256d _ZGVdN4v_cos(__m256d);  // glibc libmvec, AVX2
__m256d Sleef_cosd4_u10avx2(__m256d);
__m256d Sleef_cosd4_u35avx2(__m256d);
}

namespace kcos::bench {
namespace {

template <__m256d (*F)(__m256d), double (*Scalar)(double)>
__attribute__((target("avx2,fma"))) void apply(std::size_t n, const double* x, double* out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, F(_mm256_loadu_pd(x + i)));
  for (; i < n; ++i) out[i] = Scalar(x[i]);
}

double libm_cos(double v) { return std::cos(v); }

}  // namespace

bool avx2_available() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

void libmvec_cos_avx2(std::size_t n, const double* x, const double*, double* out) {
  apply<_ZGVdN4v_cos, libm_cos>(n, x, out);
}
void sleef_cos_u10_avx2(std::size_t n, const double* x, const double*, double* out) {
  apply<Sleef_cosd4_u10avx2, libm_cos>(n, x, out);
}
void sleef_cos_u35_avx2(std::size_t n, const double* x, const double*, double* out) {
  apply<Sleef_cosd4_u35avx2, libm_cos>(n, x, out);
}

}  // namespace kcos::bench
