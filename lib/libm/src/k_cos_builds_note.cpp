// SPDX-License-Identifier: MIT
// The library's record of its own builds, for kcos info and kcos selftest:
// an ELF note (owner "kcos", type 1, in section .note.kcos.builds) that
// lists, for each exported function, the builds it may be bound to, in the
// loader's order of preference, each with the address of its code.  The
// note is loaded with the library (a PT_NOTE segment), so a program finds
// it in memory, stripped library or not, and names the build its own calls
// go to by comparing addresses; nothing more is exported.
//
// Its descriptor: a version word (1), then one record per build, each
// aligned to 4 bytes:
//   int32   the build's address less the address of this word, or 0 when
//           the exported function is itself the build
//   five NUL-terminated strings: the exported function; "chosen" (bound
//           at load time to the first of its builds the CPU runs) or
//           "fixed" (always this one); the build's name and label (the
//           table of builds, k_cos_builds.def); and the feature whose mask
//           in GLIBC_TUNABLES=glibc.cpu.hwcaps binds the next build
//           instead, or ""
// Offsets to hidden symbols of the same library are fixed at link time: no
// relocation is left for the loader, and the note stays read-only.
#include "k_cos_variants.h"

#if defined(__ELF__)

#define KCOS_NOTE_STRING(text) ".asciz \"" text "\"\n"
#define KCOS_NOTE_RECORD(function, binding, offset, name, label, mask)                                \
  ".balign 4\n.4byte " offset "\n" KCOS_NOTE_STRING(function) KCOS_NOTE_STRING(binding) KCOS_NOTE_STRING( \
      name) KCOS_NOTE_STRING(label) KCOS_NOTE_STRING(mask)

// __kernel_cos: both builds, chosen at load time (x86 without FMA in the
// baseline), or the one it is.
#if KCOS_FMA_DISPATCH
#  define KCOS_NOTE_KERNEL_hw 1
#  define KCOS_NOTE_KERNEL_sw 1
#  define KCOS_NOTE_KERNEL_BINDING "chosen"
#  define KCOS_NOTE_KERNEL_OFFSET(name) ".hidden __kcos_kernel_cos_" name "\n.4byte __kcos_kernel_cos_" name " - ."
#elif KCOS_HAVE_HARDWARE_FMA
#  define KCOS_NOTE_KERNEL_hw 1
#else
#  define KCOS_NOTE_KERNEL_sw 1
#endif
#ifndef KCOS_NOTE_KERNEL_BINDING
#  define KCOS_NOTE_KERNEL_BINDING "fixed"
#  define KCOS_NOTE_KERNEL_OFFSET(name) ".4byte 0"
#endif
#define KCOS_KERNEL_BUILD(name, label, x86_features, glibc_mask)                                             \
  KCOS_IF(KCOS_IS_1(KCOS_NOTE_KERNEL_##name))                                                                \
  (".balign 4\n" KCOS_NOTE_KERNEL_OFFSET(#name) "\n" KCOS_NOTE_STRING("__kernel_cos")                         \
       KCOS_NOTE_STRING(KCOS_NOTE_KERNEL_BINDING) KCOS_NOTE_STRING(#name) KCOS_NOTE_STRING(label)             \
           KCOS_NOTE_STRING(glibc_mask))

// __kernel_cos_array: the SIMD builds compiled in and then the portable
// loop, chosen at load time, or the one build it is.
#if KCOS_ARRAY_DISPATCH
#  define KCOS_NOTE_ARRAY_IN(name) KCOS_NOTE_OR(KCOS_SIMD_COMPILED(name), KCOS_IS_1(KCOS_NOTE_ARRAY_##name))
#  define KCOS_NOTE_OR(a, b) KCOS_CAT(KCOS_NOTE_OR_, a)(b)
#  define KCOS_NOTE_OR_1(b) 1
#  define KCOS_NOTE_OR_0(b) b
#  define KCOS_NOTE_ARRAY_portable 1
#  define KCOS_NOTE_ARRAY_BINDING "chosen"
#  define KCOS_NOTE_ARRAY_OFFSET(name) \
    ".hidden __kcos_kernel_cos_array_" name "\n.4byte __kcos_kernel_cos_array_" name " - ."
#else
#  define KCOS_NOTE_ARRAY_IN(name) KCOS_ARRAY_FIXED(name)
#  define KCOS_NOTE_ARRAY_BINDING "fixed"
#  define KCOS_NOTE_ARRAY_OFFSET(name) ".4byte 0"
#endif
#define KCOS_BATCH_BUILD(name, label, arch, choice, features, highway, flags, runs_on, not_on, when, glibc_mask) \
  KCOS_IF(KCOS_NOTE_ARRAY_IN(name))                                                                              \
  (".balign 4\n" KCOS_NOTE_ARRAY_OFFSET(#name) "\n" KCOS_NOTE_STRING("__kernel_cos_array")                       \
       KCOS_NOTE_STRING(KCOS_NOTE_ARRAY_BINDING) KCOS_NOTE_STRING(#name) KCOS_NOTE_STRING(label)                 \
           KCOS_NOTE_STRING(glibc_mask))

// The ELF note: namesz, descsz, type, "kcos", then the descriptor.
__asm__(".pushsection .note.kcos.builds, \"a\"\n"
        ".balign 4\n"
        ".4byte 5, 2f - 1f, 1\n"
        ".asciz \"kcos\"\n"
        ".balign 4\n"
        "1:\n"
        ".4byte 1\n"
#include "k_cos_builds.def"
        "2:\n"
        ".balign 4\n"
        ".popsection\n");

#endif
