// SPDX-License-Identifier: MIT
// __kernel_cos_array(n, x, y, out): out[i] = __kernel_cos(x[i], y[i]) for
// every i < n, bit for bit, for every input; y may be null (all tails zero)
// and out may be x or y.  The exception flags raised are exactly the union
// of those the scalar calls would raise.
//
// Builds: a SIMD build per target that has a fused multiply-add instruction
// (k_cos_array_simd.cpp, on x86-64 and aarch64; the table of builds,
// k_cos_builds.def, lists them), and the portable loop of scalar calls for
// every other CPU: a fused step is never split into a multiply and an add.
// Where there is a choice the exported symbol is bound, as __kernel_cos is
// (dispatch.h), to the best build this CPU runs (cpu_features.h): on
// x86-64 by its CPUID features, on aarch64 Linux by its hardware
// capabilities.  Elsewhere there is one build.
#include <cstddef>

#include "cpu_features.h"
#include "dispatch.h"
#include "k_cos_variants.h"
#include "kcos.h"

extern "C" {

void __kcos_kernel_cos_array_portable(std::size_t n, const double* x, const double* y, double* out) {
  if (y == nullptr) {
    for (std::size_t i = 0; i < n; ++i) out[i] = __kernel_cos(x[i], 0.0);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = __kernel_cos(x[i], y[i]);
  }
}

// The choosers: the first build of the table this CPU runs, in its order
// of preference, else the portable loop.
#if KCOS_ARRAY_DISPATCH_X86

}  // extern "C"

// Whether this CPU runs each SIMD build: kcos_detail::cpu_runs_NAME_build().
namespace kcos_detail {
#define KCOS_BATCH_BUILD(name, label, arch, choice, features, ...) \
  KCOS_IF(KCOS_SIMD_COMPILED(name))                                \
  ([[gnu::always_inline]] inline bool cpu_runs_##name##_build() { return cpu_has(features); })
#include "k_cos_builds.def"
}  // namespace kcos_detail

extern "C" {

KCOS_CHOOSER kcos_cos_array_fn* __kcos_choose_kernel_cos_array() {
#define KCOS_BATCH_BUILD(name, ...) \
  KCOS_IF(KCOS_SIMD_COMPILED(name))(if (kcos_detail::cpu_runs_##name##_build()) return &__kcos_kernel_cos_array_##name;)
#include "k_cos_builds.def"
  return &__kcos_kernel_cos_array_portable;
}

#elif KCOS_ARRAY_DISPATCH_AARCH64

#if !KCOS_DISPATCH_IFUNC
#  error "the SVE builds are bound by an ifunc resolver, from the hardware capabilities glibc hands it"
#endif

KCOS_CHOOSER kcos_cos_array_fn* __kcos_choose_kernel_cos_array(std::uint64_t hwcap, const __ifunc_arg_t* arg) {
  using namespace kcos_detail;
  const Hwcaps caps = hwcaps_of_resolver(hwcap, arg);
#define KCOS_BATCH_BUILD(name, label, arch, choice, features, ...) \
  KCOS_IF(KCOS_SIMD_COMPILED(name))(if (cpu_has(caps, features)) return &__kcos_kernel_cos_array_##name;)
#include "k_cos_builds.def"
  return &__kcos_kernel_cos_array_portable;
}

#endif

#if KCOS_ARRAY_DISPATCH

KCOS_DISPATCHED(void, __kernel_cos_array,
                (std::size_t n, const double* x, const double* y, double* out), (n, x, y, out),
                __kcos_choose_kernel_cos_array)

#else

// The one build (KCOS_ARRAY_FIXED_NAME, k_cos_variants.h).
static_assert(0
#define KCOS_BATCH_BUILD(name, ...) KCOS_IF(KCOS_ARRAY_FIXED(name))(+1)
#include "k_cos_builds.def"
                  == 1,
              "the build names the one build of the batch form (KCOS_ARRAY_FIXED_NAME=1)");
void __kernel_cos_array(std::size_t n, const double* x, const double* y, double* out) {
#define KCOS_BATCH_BUILD(name, ...) KCOS_IF(KCOS_ARRAY_FIXED(name))(__kcos_kernel_cos_array_##name(n, x, y, out);)
#include "k_cos_builds.def"
}

#endif

}  // extern "C"
