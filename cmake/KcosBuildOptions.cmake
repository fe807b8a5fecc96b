# SPDX-License-Identifier: MIT
include(CheckCXXSourceCompiles)

# The architecture the compiler targets, from its own predefined macros
# (cross toolchains name processors in many ways).
function(kcos_check_target_macro macro result)
  check_cxx_source_compiles("#ifndef ${macro}\n#error no\n#endif\nint main() {}" ${result})
endfunction()
kcos_check_target_macro(__x86_64__ KCOS_TARGET_X86_64)
kcos_check_target_macro(__i386__ KCOS_TARGET_X86_32)
kcos_check_target_macro(__aarch64__ KCOS_TARGET_AARCH64)

# 32-bit x86 rounds every x87 operation to a 64-bit significand first:
# every target of the project computes in SSE2 registers instead, rounding
# once to binary64 (any x86 CPU since about 2001 has SSE2).
if(KCOS_TARGET_X86_32)
  set(KCOS_X86_32_FLAGS -msse2 -mfpmath=sse)
endif()

# Options every target of the project links, the library's included:
# strict warnings, and no contraction (every fused step is written as one),
# so that the kernel, test inputs and reference arithmetic are the same
# whatever -march or -ffp-contract the command line brings.  Target options
# come after CMAKE_CXX_FLAGS, so they win; clang warns when they override
# the command line's, which here is the point.
add_library(kcos_build_options INTERFACE)
target_compile_options(kcos_build_options INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wdouble-promotion -Wcast-qual -Wold-style-cast
  $<$<BOOL:${KCOS_WARNINGS_AS_ERRORS}>:-Werror>
  # g++ 12 reports std::string concatenation at -O3 as overlapping memcpy
  # (GCC bug 105329), a false positive.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<CXX_COMPILER_ID:Clang>:-Wno-overriding-t-option>
  ${KCOS_X86_32_FLAGS}
  -ffp-contract=off)

# Exact floating point for the kernel, on top of kcos_build_options and
# whatever the command line says: no fast-math, and no transformation that
# could raise a flag the written code does not (no speculation of
# arithmetic above the tiny-argument return, no dropped conversion).
# (WebAssembly raises no flag, and emscripten's clang rejects the option.)
set(KCOS_FP_FLAGS
  -fno-fast-math
  $<$<CXX_COMPILER_ID:GNU>:-ftrapping-math>
  $<$<AND:$<CXX_COMPILER_ID:Clang>,$<NOT:$<BOOL:${EMSCRIPTEN}>>>:-ffp-exception-behavior=maytrap>)

# For code that tests flags: no constant folding under an assumed rounding
# mode, no dropped or reordered operation that could raise, signalling NaNs
# kept signalling.  WebAssembly has neither flags nor rounding modes, and
# emscripten's clang rejects both options there.
if(EMSCRIPTEN)
  set(KCOS_FLAG_TEST_FLAGS)
else()
  set(KCOS_FLAG_TEST_FLAGS
    -frounding-math
    $<$<CXX_COMPILER_ID:GNU>:-fsignaling-nans>
    $<$<CXX_COMPILER_ID:Clang>:-ffp-exception-behavior=strict>)
endif()
