// SPDX-License-Identifier: MIT
// What this CPU can run: the one place where the library reads CPU
// features, for every choice it makes at load time.  The functions run in
// ifunc resolvers, before relocations and constructors, so they use the
// compiler's CPU-model builtins (which need no relocation), and on glibc
// also what it masks (below).
#ifndef KCOS_CPU_FEATURES_H
#define KCOS_CPU_FEATURES_H

#if defined(__x86_64__) || defined(__i386__)

#if __has_include(<features.h>)
#  include <features.h>  // __GLIBC__
#endif
#if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// A C header: its inline functions return _Bool, which g++ takes, and
// clang++ only in its GNU modes.
#  if defined(__clang__) && !defined(_Bool)
#    define _Bool bool
#    define KCOS_BOOL_FOR_GLIBC 1
#  endif
#  include <sys/platform/x86.h>
#  ifdef KCOS_BOOL_FOR_GLIBC
#    undef _Bool
#    undef KCOS_BOOL_FOR_GLIBC
#  endif
#  define KCOS_GLIBC_MASKS 1
// Weak: through a GOT slot, which is null until the loader relocates it.
extern "C" const struct cpuid_feature* __x86_get_cpuid_feature_leaf(unsigned int) __attribute__((weak));
#else
#  define KCOS_GLIBC_MASKS 0
#endif

namespace kcos_detail {

// Whether glibc leaves a feature (x86_cpu_FMA, ...) on.  Its tunable
// GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,-AVX2,-FMA masks features out for
// glibc's own choices; the choosers honour it too, so that a user (and kcos
// selftest) can have the loader bind the builds of a smaller CPU.  The
// function is called through its GOT slot, never a PLT entry: the loader
// fills that slot with the data relocations, before the PLT ones that bind
// the library's own calls of its ifuncs, and a slot still null (a static
// program that links nothing else of glibc's CPU data, a glibc without the
// function) means nothing is masked.
#if KCOS_GLIBC_MASKS
[[gnu::always_inline]] inline bool glibc_leaves_on(unsigned feature) {
  auto* leaf = &__x86_get_cpuid_feature_leaf;
  __asm__("" : "+r"(leaf));  // the slot's value, not the symbol's PLT entry
  if (leaf == nullptr) return true;
  constexpr unsigned kWordBits = 8 * sizeof(unsigned);
  const cpuid_feature* f = leaf(feature / (4 * kWordBits));
  return (f->active_array[feature % (4 * kWordBits) / kWordBits] >> (feature % kWordBits)) & 1;
}
#  define KCOS_LEFT_ON(name) ::kcos_detail::glibc_leaves_on(x86_cpu_##name)
#else
#  define KCOS_LEFT_ON(name) true
#endif

// The fused multiply-add instruction (FMA3), for the scalar kernel's FMA
// build.
[[gnu::always_inline]] inline bool cpu_has_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") && KCOS_LEFT_ON(FMA);
}

// Everything the AVX2 batch build is compiled for (-mavx2 -mfma -mbmi
// -mbmi2); the avx2 bit also says the OS saves the 256-bit registers.
[[gnu::always_inline]] inline bool cpu_runs_avx2_build() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && KCOS_LEFT_ON(AVX2) &&
         KCOS_LEFT_ON(FMA) && KCOS_LEFT_ON(BMI1) && KCOS_LEFT_ON(BMI2);
}

// The AVX-512 batch build: the AVX2 build's features and AVX-512 F, VL, DQ
// and BW.
[[gnu::always_inline]] inline bool cpu_runs_avx512_build() {
  return cpu_runs_avx2_build() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") && KCOS_LEFT_ON(AVX512F) && KCOS_LEFT_ON(AVX512VL) &&
         KCOS_LEFT_ON(AVX512DQ) && KCOS_LEFT_ON(AVX512BW);
}

}  // namespace kcos_detail

#endif

#endif
