// SPDX-License-Identifier: MIT
// What this CPU can run: the one place where the library reads CPU
// features, for every choice it makes at load time, and where the features
// of each SIMD build of the batch form are listed.  Each build's
// translation unit checks that the compiler was told exactly its features
// (compiled_features() below, from the compiler's own predefined macros),
// and the loader binds a build only where the CPU has every one of them.
//
// The functions run in ifunc resolvers, before relocations and
// constructors: on x86 they use the compiler's CPU-model builtins, and on
// glibc also what it masks (below); on aarch64 the hardware capabilities
// glibc hands the resolver.  None needs a relocation the resolver cannot
// do without.
#ifndef KCOS_CPU_FEATURES_H
#define KCOS_CPU_FEATURES_H

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

// glibc's view of the CPU: GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,-AVX2,-FMA
// (a documented tunable) masks features out of glibc's own ifunc choices,
// and cpu_has() honours it too, so that a user, and kcos selftest, can have
// the loader bind the builds of a smaller CPU.  glibc's function is reached
// through a weak reference, its GOT slot, and called through the slot's
// value, never a PLT entry: the loader fills the slot with the object's data
// relocations, before the PLT ones that bind the library's own calls of its
// ifuncs (an executable's come after its libraries').  A slot still null (a
// fully static program that links nothing else of glibc's CPU data, a glibc
// older than 2.33, whose version reference is weak) masks nothing.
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
extern "C" const struct cpuid_feature* __x86_get_cpuid_feature_leaf(unsigned int) __attribute__((weak));
#else
#  define KCOS_GLIBC_MASKS 0
#endif

namespace kcos_detail {

// One bit per x86 feature the builds use, and three for groups of features
// that no build uses but a command-line flag could turn on.
enum X86Feature : unsigned {
  kSse3 = 1u << 0,
  kSsse3 = 1u << 1,
  kSse41 = 1u << 2,
  kSse42 = 1u << 3,
  kPopcnt = 1u << 4,
  kAvx = 1u << 5,
  kAvx2 = 1u << 6,
  kFma = 1u << 7,
  kBmi = 1u << 8,
  kBmi2 = 1u << 9,
  kAvx512f = 1u << 10,
  kAvx512vl = 1u << 11,
  kAvx512dq = 1u << 12,
  kAvx512bw = 1u << 13,
  kF16c = 1u << 14,
  kOtherAvx512 = 1u << 15,  // CD, IFMA, VBMI, VNNI, BF16, FP16, ...
  kOtherVector = 1u << 16,  // FMA4, XOP, SSE4A, AVX-VNNI, AES, PCLMUL, VAES, GFNI
  kOtherScalar = 1u << 17,  // LZCNT, MOVBE, TBM, ADX, SHA
};

// The AVX2 build: -mavx2 -mfma -mbmi -mbmi2 on x86-64's baseline; AVX2
// brings AVX, SSE4.2 (with POPCNT), SSE4.1, SSSE3 and SSE3 with it.  (XSAVE
// too, which the compiler never emits; the avx bit says the OS saves the
// 256-bit registers.)
inline constexpr unsigned kAvx2Build = kSse3 | kSsse3 | kSse41 | kSse42 | kPopcnt | kAvx | kAvx2 | kFma | kBmi | kBmi2;
// The AVX-512 build: the AVX2 build's, AVX-512 F, VL, DQ and BW, and F16C,
// which clang++ enables with AVX-512 F (every CPU with AVX-512 has it).
inline constexpr unsigned kAvx512Build = kAvx2Build | kAvx512f | kAvx512vl | kAvx512dq | kAvx512bw | kF16c;

// The features the compiler may use where this is included, by its own
// predefined macros.
constexpr unsigned compiled_features() {
  unsigned f = 0;
#ifdef __SSE3__
  f |= kSse3;
#endif
#ifdef __SSSE3__
  f |= kSsse3;
#endif
#ifdef __SSE4_1__
  f |= kSse41;
#endif
#ifdef __SSE4_2__
  f |= kSse42;
#endif
#ifdef __POPCNT__
  f |= kPopcnt;
#endif
#ifdef __AVX__
  f |= kAvx;
#endif
#ifdef __AVX2__
  f |= kAvx2;
#endif
#ifdef __FMA__
  f |= kFma;
#endif
#ifdef __BMI__
  f |= kBmi;
#endif
#ifdef __BMI2__
  f |= kBmi2;
#endif
#ifdef __AVX512F__
  f |= kAvx512f;
#endif
#ifdef __AVX512VL__
  f |= kAvx512vl;
#endif
#ifdef __AVX512DQ__
  f |= kAvx512dq;
#endif
#ifdef __AVX512BW__
  f |= kAvx512bw;
#endif
#ifdef __F16C__
  f |= kF16c;
#endif
#if defined(__AVX512CD__) || defined(__AVX512ER__) || defined(__AVX512PF__) || defined(__AVX512VBMI__) ||      \
    defined(__AVX512IFMA__) || defined(__AVX512VPOPCNTDQ__) || defined(__AVX512VBMI2__) ||                     \
    defined(__AVX512VNNI__) || defined(__AVX512BITALG__) || defined(__AVX512BF16__) ||                         \
    defined(__AVX512VP2INTERSECT__) || defined(__AVX512FP16__) || defined(__AVX5124VNNIW__) ||                 \
    defined(__AVX5124FMAPS__)
  f |= kOtherAvx512;
#endif
#if defined(__FMA4__) || defined(__XOP__) || defined(__SSE4A__) || defined(__AVXVNNI__) || \
    defined(__AES__) || defined(__PCLMUL__) || defined(__VAES__) || defined(__VPCLMULQDQ__) || defined(__GFNI__)
  f |= kOtherVector;
#endif
#if defined(__LZCNT__) || defined(__MOVBE__) || defined(__TBM__) || defined(__ADX__) || defined(__SHA__)
  f |= kOtherScalar;
#endif
  return f;
}

// Whether the CPU (and the OS, for the vector registers) has every
// feature in `features`; never for the groups no build uses.  F16C from
// CPUID itself (leaf 1, ECX bit 29): clang++ 14 has no builtin name for
// it.  (Written without helpers: at -O0 a helper would be a call,
// instrumented under the sanitizers, from a resolver that runs before
// their runtime.)
#define KCOS_CPU_LACKS(bit, name) ((features & (bit)) != 0 && !__builtin_cpu_supports(name))
// glibc's active bit of a feature (x86_cpu_FMA, ...), clear: masked out.
// Its data has a leaf of 4 registers of 32 bits for each CPUID leaf.
#if KCOS_GLIBC_MASKS
#  define KCOS_GLIBC_MASKS_OUT(bit, index)            \
    ((features & (bit)) != 0 && leaf != nullptr && \
     ((leaf((index) / 128)->active_array[(index) % 128 / 32] >> ((index) % 32)) & 1u) == 0)
#else
#  define KCOS_GLIBC_MASKS_OUT(bit, index) false
#endif
[[gnu::always_inline]] inline bool cpu_has(unsigned features) {
  __builtin_cpu_init();
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if ((features & kF16c) != 0) __cpuid(1, eax, ebx, ecx, edx);
  (void)eax, (void)ebx, (void)edx;
#if KCOS_GLIBC_MASKS
  auto* leaf = &__x86_get_cpuid_feature_leaf;
  __asm__("" : "+r"(leaf));  // the slot's value, not the symbol's PLT entry
#endif
  const bool masked =
      KCOS_GLIBC_MASKS_OUT(kSse3, x86_cpu_SSE3) || KCOS_GLIBC_MASKS_OUT(kSsse3, x86_cpu_SSSE3) ||
      KCOS_GLIBC_MASKS_OUT(kSse41, x86_cpu_SSE4_1) || KCOS_GLIBC_MASKS_OUT(kSse42, x86_cpu_SSE4_2) ||
      KCOS_GLIBC_MASKS_OUT(kPopcnt, x86_cpu_POPCNT) || KCOS_GLIBC_MASKS_OUT(kAvx, x86_cpu_AVX) ||
      KCOS_GLIBC_MASKS_OUT(kAvx2, x86_cpu_AVX2) || KCOS_GLIBC_MASKS_OUT(kFma, x86_cpu_FMA) ||
      KCOS_GLIBC_MASKS_OUT(kBmi, x86_cpu_BMI1) || KCOS_GLIBC_MASKS_OUT(kBmi2, x86_cpu_BMI2) ||
      KCOS_GLIBC_MASKS_OUT(kAvx512f, x86_cpu_AVX512F) || KCOS_GLIBC_MASKS_OUT(kAvx512vl, x86_cpu_AVX512VL) ||
      KCOS_GLIBC_MASKS_OUT(kAvx512dq, x86_cpu_AVX512DQ) || KCOS_GLIBC_MASKS_OUT(kAvx512bw, x86_cpu_AVX512BW) ||
      KCOS_GLIBC_MASKS_OUT(kF16c, x86_cpu_F16C);
  return !(masked || ((features & kF16c) != 0 && (ecx & bit_F16C) == 0) || KCOS_CPU_LACKS(kSse3, "sse3") ||
           KCOS_CPU_LACKS(kSsse3, "ssse3") || KCOS_CPU_LACKS(kSse41, "sse4.1") || KCOS_CPU_LACKS(kSse42, "sse4.2") ||
           KCOS_CPU_LACKS(kPopcnt, "popcnt") || KCOS_CPU_LACKS(kAvx, "avx") || KCOS_CPU_LACKS(kAvx2, "avx2") ||
           KCOS_CPU_LACKS(kFma, "fma") || KCOS_CPU_LACKS(kBmi, "bmi") || KCOS_CPU_LACKS(kBmi2, "bmi2") ||
           KCOS_CPU_LACKS(kAvx512f, "avx512f") || KCOS_CPU_LACKS(kAvx512vl, "avx512vl") ||
           KCOS_CPU_LACKS(kAvx512dq, "avx512dq") || KCOS_CPU_LACKS(kAvx512bw, "avx512bw") ||
           (features & (kOtherAvx512 | kOtherVector | kOtherScalar)) != 0);
}
#undef KCOS_CPU_LACKS
#undef KCOS_GLIBC_MASKS_OUT

// The fused multiply-add instruction (FMA3), for the scalar kernel's FMA
// build.
[[gnu::always_inline]] inline bool cpu_has_fma() { return cpu_has(kFma); }

[[gnu::always_inline]] inline bool cpu_runs_avx2_build() { return cpu_has(kAvx2Build); }
[[gnu::always_inline]] inline bool cpu_runs_avx512_build() { return cpu_has(kAvx512Build); }

}  // namespace kcos_detail

#elif defined(__aarch64__) && defined(__linux__)

#include <sys/auxv.h>
#include <sys/ifunc.h>

#include <cstdint>

namespace kcos_detail {

enum Aarch64Feature : unsigned {
  kAsimd = 1u << 0,   // FP and Advanced SIMD (NEON)
  kFp16 = 1u << 1,    // half-precision arithmetic, scalar and vector
  kSve = 1u << 2,
  kSve2 = 1u << 3,
  kOther = 1u << 4,   // any extension no build uses (LSE, CRC32, RDM, dot product, AES, SVE2-AES, ...),
                      // or a fixed SVE vector length
};

// The NEON build: -march=armv8-a.  The SVE build: armv8-a+sve, which brings
// FP16 with it; the SVE2 build: armv8-a+sve2.
inline constexpr unsigned kNeonBuild = kAsimd;
inline constexpr unsigned kSveBuild = kAsimd | kFp16 | kSve;
inline constexpr unsigned kSve2Build = kSveBuild | kSve2;

constexpr unsigned compiled_features() {
  unsigned f = 0;
#ifdef __ARM_NEON
  f |= kAsimd;
#endif
#if defined(__ARM_FEATURE_FP16_SCALAR_ARITHMETIC) && defined(__ARM_FEATURE_FP16_VECTOR_ARITHMETIC)
  f |= kFp16;
#elif defined(__ARM_FEATURE_FP16_SCALAR_ARITHMETIC) || defined(__ARM_FEATURE_FP16_VECTOR_ARITHMETIC)
  f |= kOther;
#endif
#ifdef __ARM_FEATURE_SVE
  f |= kSve;
#endif
#ifdef __ARM_FEATURE_SVE2
  f |= kSve2;
#endif
#if defined(__ARM_FEATURE_ATOMICS) || defined(__ARM_FEATURE_CRC32) || defined(__ARM_FEATURE_QRDMX) ||     \
    defined(__ARM_FEATURE_DOTPROD) || defined(__ARM_FEATURE_AES) || defined(__ARM_FEATURE_SHA2) ||         \
    defined(__ARM_FEATURE_CRYPTO) || defined(__ARM_FEATURE_FP16_FML) || defined(__ARM_FEATURE_BF16) ||     \
    defined(__ARM_FEATURE_MATMUL_INT8) || defined(__ARM_FEATURE_SVE2_AES) ||                               \
    defined(__ARM_FEATURE_SVE2_BITPERM) || defined(__ARM_FEATURE_SVE2_SHA3) ||                             \
    defined(__ARM_FEATURE_SVE2_SM4) || defined(__ARM_FEATURE_SME) ||                                       \
    (defined(__ARM_FEATURE_SVE_BITS) && __ARM_FEATURE_SVE_BITS != 0)
  f |= kOther;
#endif
  return f;
}

// The hardware capabilities (AT_HWCAP, AT_HWCAP2): an ifunc resolver is
// handed them by glibc, as arguments, even in a static program; any other
// caller reads them from the auxiliary vector.
struct Hwcaps {
  unsigned long hwcap, hwcap2;
};

[[gnu::always_inline]] inline Hwcaps hwcaps_of_resolver(std::uint64_t hwcap, const __ifunc_arg_t* arg) {
  const bool has_arg = (hwcap & _IFUNC_ARG_HWCAP) != 0;
  return {static_cast<unsigned long>(hwcap & ~_IFUNC_ARG_HWCAP), has_arg ? arg->_hwcap2 : 0ul};
}

inline Hwcaps hwcaps_of_this_process() { return {getauxval(AT_HWCAP), getauxval(AT_HWCAP2)}; }

[[gnu::always_inline]] inline bool cpu_has(const Hwcaps& caps, unsigned features) {
  const unsigned long fp = HWCAP_FP | HWCAP_ASIMD, fp16 = HWCAP_FPHP | HWCAP_ASIMDHP;
  return !(((features & kAsimd) != 0 && (caps.hwcap & fp) != fp) ||
           ((features & kFp16) != 0 && (caps.hwcap & fp16) != fp16) ||
           ((features & kSve) != 0 && (caps.hwcap & HWCAP_SVE) == 0) ||
           ((features & kSve2) != 0 && (caps.hwcap2 & HWCAP2_SVE2) == 0) || (features & kOther) != 0);
}

}  // namespace kcos_detail

#endif

#endif
