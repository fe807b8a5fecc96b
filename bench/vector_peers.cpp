// SPDX-License-Identifier: MIT
#include "vector_peers.h"

#include <immintrin.h>

#include <cmath>

#include "k_cos_array_builds.h"
#include "k_cos_variants.h"
#include "kcos.h"

extern "C" {
// Brings batch cosines with different interfaces under the one BatchFn signature and lists those
// this CPU can run. One-register functions from libmvec and SLEEF are wrapped in array loops,
// while the library's builds are entered directly or through wrappers that drop y. batch_peers()
// checks CPU support before it adds a direct build or an outside peer, so callers can run what it
// returns without testing again. These declarations use C linkage, which does not check types, so
// they must match the libraries' own.
__m256d _ZGVdN4v_cos(__m256d);  // glibc libmvec, AVX2
__m512d _ZGVeN8v_cos(__m512d);  // glibc libmvec, AVX-512
__m256d Sleef_cosd4_u10avx2(__m256d);
__m256d Sleef_cosd4_u35avx2(__m256d);
__m512d Sleef_cosd8_u10avx512f(__m512d);
__m512d Sleef_cosd8_u35avx512f(__m512d);
}

namespace kcos::bench {
namespace {

// The function is a template argument, so each peer gets its own loop with the BatchFn signature.
// The target attribute permits the AVX2 intrinsics here without enabling them for the whole file.
template <__m256d (*F)(__m256d)>
__attribute__((target("avx2,fma"))) void apply_avx2(std::size_t n, const double* x, const double*, double* out) {
  std::size_t i = 0;
  // The bound keeps each load and store inside the arrays: n = 10 takes two vectors and leaves
  // elements 8 and 9 to std::cos.
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, F(_mm256_loadu_pd(x + i)));
  for (; i < n; ++i) out[i] = std::cos(x[i]);
}

template <__m512d (*F)(__m512d)>
__attribute__((target("avx512f"))) void apply_avx512(std::size_t n, const double* x, const double*, double* out) {
  std::size_t i = 0;
  // With n = 20, two vectors cover 16 elements and the last four go through std::cos.
  for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, F(_mm512_loadu_pd(x + i)));
  for (; i < n; ++i) out[i] = std::cos(x[i]);
}

// The library's SIMD builds with y = NULL.
#if KCOS_SIMD_AVX2
void avx2_heads_only(std::size_t n, const double* x, const double*, double* out) {
  __kcos_kernel_cos_array_avx2(n, x, nullptr, out);
}
#endif
#if KCOS_SIMD_AVX512
void avx512_heads_only(std::size_t n, const double* x, const double*, double* out) {
  __kcos_kernel_cos_array_avx512(n, x, nullptr, out);
}
#endif

// A build without a wrapper gives null, which batch_peers() takes as having no heads-only entry to
// add.
BatchFn heads_only(const std::string& build) {
#if KCOS_SIMD_AVX2
  if (build == "avx2") return avx2_heads_only;
#endif
#if KCOS_SIMD_AVX512
  if (build == "avx512") return avx512_heads_only;
#endif
  (void)build;
  return nullptr;
}

// Both features are tested because apply_avx2 is compiled for both.
bool avx2_available() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
bool avx512_available() { return __builtin_cpu_supports("avx512f"); }

}  // namespace

std::string build_peer_name(const std::string& build) { return "kcos_" + build; }
std::string heads_only_name(const std::string& build) { return build_peer_name(build) + "_y_null"; }

std::string target_of_build(const std::string& build) {
  if (build == "avx2") return "AVX2";
  if (build == "avx512") return "AVX-512";
  // Other names pass through unchanged, so a bound portable build is labelled "portable, bound".
  return build;
}

std::vector<BatchPeer> batch_peers() {
  const std::string bound = kcos_detail::bound_array_build();
  // On the curve when no SIMD build runs here.
  std::vector<BatchPeer> p = {
      {"__kernel_cos_array", __kernel_cos_array, target_of_build(bound) + ", bound", true, bound == "portable", ""}};
  for (const kcos_detail::ArrayBuild& b : kcos_detail::array_builds()) {
    if (b.runs_here && std::string(b.name) != "portable") {
      // These direct entries stand for the library on the curve; the exported symbol joins it only
      // when the portable build is bound.
      p.push_back({build_peer_name(b.name), b.fn, target_of_build(b.name), true, true, b.name});
      if (const BatchFn f = heads_only(b.name)) {
        p.push_back({heads_only_name(b.name), f, target_of_build(b.name), false, false, b.name});
      }
    }
  }
  // On the curve: the widest of each peer's builds.
  const bool avx512 = avx512_available();
  // On an AVX-512 CPU the four-lane peers are still listed, but !avx512 keeps them off the curve
  // in favour of the eight-lane ones.
  if (avx2_available()) {
    p.push_back({"libmvec_ZGVdN4v_cos", apply_avx2<_ZGVdN4v_cos>, "AVX2", false, !avx512, ""});
    p.push_back({"Sleef_cosd4_u10avx2", apply_avx2<Sleef_cosd4_u10avx2>, "AVX2", false, false, ""});
    p.push_back({"Sleef_cosd4_u35avx2", apply_avx2<Sleef_cosd4_u35avx2>, "AVX2", false, !avx512, ""});
  }
  if (avx512) {
    p.push_back({"libmvec_ZGVeN8v_cos", apply_avx512<_ZGVeN8v_cos>, "AVX-512", false, true, ""});
    p.push_back({"Sleef_cosd8_u10avx512f", apply_avx512<Sleef_cosd8_u10avx512f>, "AVX-512", false, false, ""});
    p.push_back({"Sleef_cosd8_u35avx512f", apply_avx512<Sleef_cosd8_u35avx512f>, "AVX-512", false, true, ""});
  }
  return p;
}

}  // namespace kcos::bench
