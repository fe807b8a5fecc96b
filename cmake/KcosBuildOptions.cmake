# SPDX-License-Identifier: MIT
# The project's build settings in one place: the target architecture, every
# option (-DKCOS_...), and the compiler options its targets link.
include(CheckCXXSourceCompiles)

# The architecture the compiler targets, from its own predefined macros
# (cross toolchains name processors in many ways).
function(kcos_check_target_macro macro result)
  check_cxx_source_compiles("#ifndef ${macro}\n#error no\n#endif\nint main() {}" ${result})
endfunction()
kcos_check_target_macro(__x86_64__ KCOS_TARGET_X86_64)
kcos_check_target_macro(__i386__ KCOS_TARGET_X86_32)
kcos_check_target_macro(__aarch64__ KCOS_TARGET_AARCH64)

# The project's options, all of them.  An option whose default is whether
# a condition holds (the arguments after its description, as if() takes them):
macro(kcos_option_when name description)
  if(${ARGN})
    option(${name} "${description}" ON)
  else()
    option(${name} "${description}" OFF)
  endif()
endmacro()
# What is built.
option(KCOS_BUILD_TESTS "Build the test suite" ${PROJECT_IS_TOP_LEVEL})
option(KCOS_BUILD_TOOLS "Build the kcos command-line tool" ${PROJECT_IS_TOP_LEVEL})
option(KCOS_BUILD_BENCHMARKS "Build the benchmarks" ${PROJECT_IS_TOP_LEVEL})
option(KCOS_BUILD_EXAMPLES "Build the example program" ${PROJECT_IS_TOP_LEVEL})
option(KCOS_BUILD_FUZZER "Build the libFuzzer target (clang only)" OFF)
option(KCOS_BUILD_CONFORMANCE "Build the dependency-free conformance check" ON)
# The data-flow check (tests/dataflow) is part of the suite; where the suite
# is not built (an -Ofast build, whose test programs would start with
# flush-to-zero set), it can still be had alone, as it executes nothing it
# builds.  Its own test, the table of known-bad kernels it must reject, is
# compiled from this build's commands (compile_commands.json).
option(KCOS_CHECK_DATA_FLOW "Check the data flow of the compiled kernel even without the test suite" OFF)
option(KCOS_DATA_FLOW_SELF_TEST "Also check that the data-flow check rejects a table of known-bad kernels" OFF)
if(KCOS_DATA_FLOW_SELF_TEST)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
endif()
# Cross builds have no MPFR for the target: their suite is the rest.
kcos_option_when(KCOS_TESTS_WITH_MPFR "Build the tests that compare with MPFR" NOT CMAKE_CROSSCOMPILING)
option(KCOS_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (on in the project's own test matrix)" OFF)
# The SIMD builds of the batch form (lib/libm/CMakeLists.txt), with
# Highway's headers, by default where they are found and the target has a
# SIMD build.
find_path(KCOS_HWY_INCLUDE hwy/highway.h)
kcos_option_when(KCOS_USE_HIGHWAY "SIMD builds of the batch form (Highway headers)"
                 KCOS_HWY_INCLUDE AND (KCOS_TARGET_X86_64 OR KCOS_TARGET_AARCH64))
# One option for each condition the table of builds names (KCOS_SVE, ...):
# cmake/KcosBuildTable.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/KcosBuildTable.cmake)
kcos_declare_build_options()
# How the tests run: a second runner for the conformance program and the
# suite (a list), e.g. qemu-i386;-cpu;qemu32 for i386 programs that also
# run on this CPU; and for a cross build without a GoogleTest of its own
# (GTest_DIR), Debian's sources to build one from.
set(KCOS_ALSO_RUN_UNDER "" CACHE STRING "Also run the conformance program and the suite under this command")
set(KCOS_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")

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
