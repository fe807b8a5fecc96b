// SPDX-License-Identifier: MIT
// What this CPU can run: the one place where the library reads CPU
// features, for every choice it makes at load time.  The features, and
// those of each build, are rows of k_cos_builds.def.  Each build's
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

namespace kcos_detail {

// Whether a macro is defined to anything but 0 (or its own name): its
// name differs from its expansion, which is not "0".  For compile-time
// checks only.
constexpr bool macro_defined(const char* name, const char* expansion) {
  if (expansion[0] == '0' && expansion[1] == '\0') return false;
  for (; *name != '\0' && *name == *expansion; ++name, ++expansion) {
  }
  return *name != *expansion;
}
}  // namespace kcos_detail
#define KCOS_MACRO_TEXT(expansion) #expansion
#define KCOS_MACRO_EXPANSION(macro) KCOS_MACRO_TEXT(macro)

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

// glibc's view of the CPU: GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA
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

// One bit per x86 feature of the builds (k_cos_builds.def), and one for
// each group of features that no build uses but a command-line flag could
// turn on, in the table's order.
enum X86FeatureIndex : unsigned {
#define KCOS_X86_FEATURE(id, ...) id##Index,
#define KCOS_X86_CPUID_FEATURE(id, ...) id##Index,
#define KCOS_X86_GLIBC_FEATURE(id, ...) id##Index,
#define KCOS_X86_OTHER(id, ...) id##Index,
#include "k_cos_builds.def"
};
enum X86Feature : unsigned {
#define KCOS_X86_FEATURE(id, ...) id = 1u << id##Index,
#define KCOS_X86_CPUID_FEATURE(id, ...) id = 1u << id##Index,
#define KCOS_X86_GLIBC_FEATURE(id, ...) id = 1u << id##Index,
#define KCOS_X86_OTHER(id, ...) id = 1u << id##Index,
#include "k_cos_builds.def"
};
// Those read from CPUID leaf 1 itself, and the groups.
inline constexpr unsigned kCpuidFeatures = 0u
#define KCOS_X86_CPUID_FEATURE(id, ...) | id
#include "k_cos_builds.def"
    ;
inline constexpr unsigned kOtherFeatures = 0u
#define KCOS_X86_OTHER(id, ...) | id
#include "k_cos_builds.def"
    ;

// The features the compiler may use where this is included, by its own
// predefined macros.
constexpr unsigned compiled_features() {
  unsigned f = 0;
#define KCOS_X86_FEATURE(id, label, macro, ...) \
  if (macro_defined(#macro, KCOS_MACRO_EXPANSION(macro))) f |= id;
#define KCOS_X86_CPUID_FEATURE(id, label, macro, ...) \
  if (macro_defined(#macro, KCOS_MACRO_EXPANSION(macro))) f |= id;
#define KCOS_X86_GLIBC_FEATURE(id, label, macro, ...) \
  if (macro_defined(#macro, KCOS_MACRO_EXPANSION(macro))) f |= id;
#define KCOS_X86_OTHER_MEMBER(id, macro, ...) \
  if (macro_defined(#macro, KCOS_MACRO_EXPANSION(macro))) f |= id;
#include "k_cos_builds.def"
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
// A feature known from glibc's view alone, with no such view.
#  define KCOS_GLIBC_LACKS(bit) ((features & (bit)) != 0 && leaf == nullptr)
#else
#  define KCOS_GLIBC_MASKS_OUT(bit, index) false
#  define KCOS_GLIBC_LACKS(bit) ((features & (bit)) != 0)
#endif
[[gnu::always_inline]] inline bool cpu_has(unsigned features) {
  __builtin_cpu_init();
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if ((features & kCpuidFeatures) != 0) __cpuid(1, eax, ebx, ecx, edx);
  (void)eax, (void)ebx, (void)edx;
#if KCOS_GLIBC_MASKS
  auto* leaf = &__x86_get_cpuid_feature_leaf;
  __asm__("" : "+r"(leaf));  // the slot's value, not the symbol's PLT entry
#endif
  const bool masked = false
#define KCOS_X86_FEATURE(id, label, macro, cpu_name, glibc_bit, ...) || KCOS_GLIBC_MASKS_OUT(id, glibc_bit)
#define KCOS_X86_CPUID_FEATURE(id, label, macro, ecx_bit, glibc_bit, ...) || KCOS_GLIBC_MASKS_OUT(id, glibc_bit)
#define KCOS_X86_GLIBC_FEATURE(id, label, macro, glibc_bit, ...) || KCOS_GLIBC_MASKS_OUT(id, glibc_bit)
#include "k_cos_builds.def"
      ;
  return !(masked
#define KCOS_X86_CPUID_FEATURE(id, label, macro, ecx_bit, ...) || ((features & id) != 0 && (ecx & (ecx_bit)) == 0)
#include "k_cos_builds.def"
#define KCOS_X86_FEATURE(id, label, macro, cpu_name, ...) || KCOS_CPU_LACKS(id, cpu_name)
#define KCOS_X86_GLIBC_FEATURE(id, ...) || KCOS_GLIBC_LACKS(id)
#include "k_cos_builds.def"
           || (features & kOtherFeatures) != 0);
}
#undef KCOS_CPU_LACKS
#undef KCOS_GLIBC_MASKS_OUT
#undef KCOS_GLIBC_LACKS

// The fused multiply-add instruction (FMA3), for the scalar kernel's FMA
// build.
[[gnu::always_inline]] inline bool cpu_has_fma() { return cpu_has(kFma); }

// The same outside an ifunc resolver.
inline bool this_cpu_has(unsigned features) { return cpu_has(features); }

}  // namespace kcos_detail

#elif defined(__aarch64__) && defined(__linux__)

#include <sys/auxv.h>
#include <sys/ifunc.h>

#include <cstdint>

namespace kcos_detail {

// One bit per aarch64 feature of the builds (k_cos_builds.def), and one for
// any extension no build uses.
enum Aarch64FeatureIndex : unsigned {
#define KCOS_AARCH64_FEATURE(id, ...) id##Index,
#include "k_cos_builds.def"
  kOtherIndex
};
enum Aarch64Feature : unsigned {
#define KCOS_AARCH64_FEATURE(id, ...) id = 1u << id##Index,
#include "k_cos_builds.def"
  kOther = 1u << kOtherIndex
};

constexpr unsigned compiled_features() {
  unsigned f = 0;
#define KCOS_AARCH64_FEATURE(id, label, macro, ...) \
  if (macro_defined(#macro, KCOS_MACRO_EXPANSION(macro))) f |= id;
#define KCOS_AARCH64_OTHER(id, label, macro) \
  if (macro_defined(#macro, KCOS_MACRO_EXPANSION(macro))) f |= id;
#include "k_cos_builds.def"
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
  return !(false
#define KCOS_AARCH64_FEATURE(id, label, macro, word, bits) \
  || ((features & id) != 0 && (caps.word & (bits)) != (bits))
#include "k_cos_builds.def"
           || (features & kOther) != 0);
}

inline bool this_cpu_has(unsigned features) { return cpu_has(hwcaps_of_this_process(), features); }

}  // namespace kcos_detail

#endif

#endif
