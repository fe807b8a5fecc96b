// SPDX-License-Identifier: MIT
// The builds of __kernel_cos_array compiled into this library, by name,
// whether this CPU runs each, and the one the exported symbol is bound to:
// for the programs that test and time the builds one by one (the tests,
// the conformance program, the benchmarks), not for the library itself.
#ifndef KCOS_K_COS_ARRAY_BUILDS_H
#define KCOS_K_COS_ARRAY_BUILDS_H

#include <vector>

#include "cpu_features.h"
#include "k_cos_variants.h"

namespace kcos_detail {

struct ArrayBuild {
  const char* name;  // "portable", "avx2", "avx512", "neon", "sve", "sve2"
  kcos_cos_array_fn* fn;
  bool runs_here;    // this CPU has every feature the build is compiled for
  const char* needs;  // those features, for a message
};

// The portable build, then the SIMD builds compiled in, in the loader's
// order of preference from the least.
inline std::vector<ArrayBuild> array_builds() {
  std::vector<ArrayBuild> b = {{"portable", &__kcos_kernel_cos_array_portable, true, "nothing"}};
#if KCOS_SIMD_AVX2
  b.push_back({"avx2", &__kcos_kernel_cos_array_avx2, cpu_runs_avx2_build(), "AVX2, FMA, BMI1, BMI2, AVX, SSE4.2, POPCNT, SSE4.1, SSSE3 and SSE3"});
#endif
#if KCOS_SIMD_AVX512
  b.push_back({"avx512", &__kcos_kernel_cos_array_avx512, cpu_runs_avx512_build(),
               "AVX-512 F, VL, DQ and BW, F16C, and the AVX2 build's AVX2, FMA, BMI1, BMI2, AVX, SSE4.2, POPCNT, "
               "SSE4.1, SSSE3 and SSE3"});
#endif
#if KCOS_SIMD_NEON || KCOS_SIMD_SVE || KCOS_SIMD_SVE2
  const Hwcaps caps = hwcaps_of_this_process();
#endif
#if KCOS_SIMD_NEON
  b.push_back({"neon", &__kcos_kernel_cos_array_neon, cpu_has(caps, kNeonBuild), "FP and Advanced SIMD"});
#endif
#if KCOS_SIMD_SVE
  b.push_back({"sve", &__kcos_kernel_cos_array_sve, cpu_has(caps, kSveBuild), "SVE and FP16"});
#endif
#if KCOS_SIMD_SVE2
  b.push_back({"sve2", &__kcos_kernel_cos_array_sve2, cpu_has(caps, kSve2Build), "SVE2, SVE and FP16"});
#endif
  return b;
}

// The build the loader chose for __kernel_cos_array, as its chooser chooses
// (the only one when nothing is chosen).
inline kcos_cos_array_fn* bound_array_build_fn() {
#if KCOS_ARRAY_DISPATCH_X86
  return __kcos_choose_kernel_cos_array();
#elif KCOS_ARRAY_DISPATCH_AARCH64
  const Hwcaps caps = hwcaps_of_this_process();
  const __ifunc_arg_t arg = {sizeof(__ifunc_arg_t), caps.hwcap, caps.hwcap2};
  return __kcos_choose_kernel_cos_array(caps.hwcap | _IFUNC_ARG_HWCAP, &arg);
#elif KCOS_SIMD_NEON
  return &__kcos_kernel_cos_array_neon;
#else
  return &__kcos_kernel_cos_array_portable;
#endif
}

inline const char* bound_array_build() {
  for (const ArrayBuild& b : array_builds()) {
    if (b.fn == bound_array_build_fn()) return b.name;
  }
  return "none of the builds";
}

}  // namespace kcos_detail

#endif
