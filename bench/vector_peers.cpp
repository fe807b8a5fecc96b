// SPDX-License-Identifier: MIT
#include "vector_peers.h"

#include <immintrin.h>

#include <cmath>

#include "kcos.h"

extern "C" {
__m256d _ZGVdN4v_cos(__m256d);  // glibc libmvec, AVX2
__m256d Sleef_cosd4_u10avx2(__m256d);
__m256d Sleef_cosd4_u35avx2(__m256d);
}

namespace kcos::bench {
namespace {

template <__m256d (*F)(__m256d)>
__attribute__((target("avx2,fma"))) void apply(std::size_t n, const double* x, const double*, double* out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, F(_mm256_loadu_pd(x + i)));
  for (; i < n; ++i) out[i] = std::cos(x[i]);
}

bool avx2_available() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

}  // namespace

std::vector<BatchPeer> batch_peers() {
  std::vector<BatchPeer> p = {{"__kernel_cos_array", __kernel_cos_array, true, true}};
  if (avx2_available()) {
    p.push_back({"libmvec_ZGVdN4v_cos", apply<_ZGVdN4v_cos>, false, true});
    p.push_back({"Sleef_cosd4_u10avx2", apply<Sleef_cosd4_u10avx2>, false, false});
    p.push_back({"Sleef_cosd4_u35avx2", apply<Sleef_cosd4_u35avx2>, false, true});
  }
  return p;
}

}  // namespace kcos::bench
