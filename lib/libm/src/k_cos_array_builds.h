// SPDX-License-Identifier: MIT
// The builds of __kernel_cos_array compiled into this library, by name,
// whether this CPU runs each, and the one the exported symbol is bound to:
// for the programs that test and time the builds one by one (the tests,
// the conformance program, the benchmarks), not for the library itself.
#ifndef KCOS_K_COS_ARRAY_BUILDS_H
#define KCOS_K_COS_ARRAY_BUILDS_H

#include <string>
#include <vector>

#include "cpu_features.h"
#include "k_cos_variants.h"

namespace kcos_detail {

struct ArrayBuild {
  const char* name;   // as in the table of builds (k_cos_builds.def)
  const char* label;  // for people
  kcos_cos_array_fn* fn;
  unsigned features;  // what the CPU needs (cpu_features.h)
  bool runs_here;     // this CPU has every one of them
};

// "SSE3, SSSE3 and AVX2": the features for people, in the table's order.
inline std::string features_text(unsigned features) {
  std::vector<const char*> labels;
  (void)features;  // on a target without SIMD builds
#if defined(__x86_64__) || defined(__i386__)
#  define KCOS_X86_FEATURE(id, label, ...) \
    if ((features & id) != 0) labels.push_back(label);
#  define KCOS_X86_CPUID_FEATURE(id, label, ...) \
    if ((features & id) != 0) labels.push_back(label);
#  define KCOS_X86_GLIBC_FEATURE(id, label, ...) \
    if ((features & id) != 0) labels.push_back(label);
#  define KCOS_X86_OTHER(id, label) \
    if ((features & id) != 0) labels.push_back(label);
#elif defined(__aarch64__) && defined(__linux__)
#  define KCOS_AARCH64_FEATURE(id, label, ...) \
    if ((features & id) != 0) labels.push_back(label);
#endif
#include "k_cos_builds.def"
  std::string text;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    text += i == 0 ? "" : i + 1 == labels.size() ? " and " : ", ";
    text += labels[i];
  }
  return text.empty() ? "nothing" : text;
}

// The SIMD builds compiled in, in the loader's order of preference, the
// most preferred first, then the portable build.
inline std::vector<ArrayBuild> array_builds() {
  std::vector<ArrayBuild> b;
#define KCOS_BATCH_BUILD(name, label, arch, choice, features, ...)           \
  KCOS_IF(KCOS_SIMD_COMPILED(name))                                           \
  (b.push_back({#name, label, &__kcos_kernel_cos_array_##name, (features), \
                this_cpu_has(features)});)
#include "k_cos_builds.def"
  b.push_back({"portable", "portable", &__kcos_kernel_cos_array_portable, 0, true});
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
#else
#  define KCOS_BATCH_BUILD(name, ...) KCOS_IF(KCOS_ARRAY_FIXED(name))(return &__kcos_kernel_cos_array_##name;)
#  include "k_cos_builds.def"
  // (A program that sees only the exported names, beside a DLL.)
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
