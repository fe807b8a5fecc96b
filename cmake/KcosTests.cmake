# SPDX-License-Identifier: MIT
# How the project declares its tests.  Each test is in one tier, a ctest
# label, so that a tier runs alone (`ctest -L unit` runs the fast tests in
# seconds) and scripts/test.sh's steps select by tier:
#   unit         the library's GoogleTest suite and the tool's parts, the proofs' inputs
#   mpfr         the comparisons with MPFR: accuracy, the worst cases, the software fma
#   conformance  the conformance program's bit-exact vectors and digests
#   emulated     the batch form, the conformance program and kcos on other emulated CPUs
#   tool         kcos run as a program: its command line, output, man page, selftest
#   build        the built files: exports, symbols, dependencies, calls, versions
#   dataflow     the compiled kernel's data flow against the proofs' model
#   packaging    C callers: the public header as C and C++, the C example's bits
#   source       the source tree alone, whatever the build (its own configuration)
# A test also reports a program that this CPU cannot run (the CPU gate's
# exit status 77, support/cpu_gate/) as skipped.
include(GoogleTest)
set(KCOS_TEST_TIERS unit mpfr conformance emulated tool build dataflow packaging source)

# kcos_tier(TIER TEST...)
function(kcos_tier tier)
  if(NOT tier IN_LIST KCOS_TEST_TIERS)
    message(FATAL_ERROR "kcos_tier: no tier '${tier}' (${KCOS_TEST_TIERS})")
  endif()
  set_tests_properties(${ARGN} PROPERTIES LABELS ${tier} SKIP_RETURN_CODE 77)
endfunction()

# kcos_discover_tests(TARGET TIER [gtest_discover_tests options...]): the
# tests of a GoogleTest program, run through the CPU gate, listed when
# ctest runs (asking the program for its list at build time would run it
# on the build machine, which may lack what its flags need).
function(kcos_discover_tests target tier)
  if(NOT tier IN_LIST KCOS_TEST_TIERS)
    message(FATAL_ERROR "kcos_discover_tests: no tier '${tier}' (${KCOS_TEST_TIERS})")
  endif()
  kcos_runs_through_the_gate(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${tier} SKIP_RETURN_CODE 77 ${ARGN})
endfunction()
