// SPDX-License-Identifier: MIT
// What this CPU can run: the one place where the library reads CPU
// features, for every choice it makes at load time.  The functions run in
// ifunc resolvers, before relocations and constructors, so they only use
// the compiler's CPU-model builtins (which need no relocation).
#ifndef KCOS_CPU_FEATURES_H
#define KCOS_CPU_FEATURES_H

#if defined(__x86_64__) || defined(__i386__)

namespace kcos_detail {

// The fused multiply-add instruction (FMA3), for the scalar kernel's FMA
// build.
[[gnu::always_inline]] inline bool cpu_has_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}

// Everything the AVX2 batch build is compiled for (-mavx2 -mfma -mbmi
// -mbmi2); the avx2 bit also says the OS saves the 256-bit registers.
[[gnu::always_inline]] inline bool cpu_runs_avx2_build() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

// The AVX-512 batch build: the AVX2 build's features and AVX-512 F, VL, DQ
// and BW.
[[gnu::always_inline]] inline bool cpu_runs_avx512_build() {
  return cpu_runs_avx2_build() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw");
}

}  // namespace kcos_detail

#endif

#endif
