# SPDX-License-Identifier: MIT
# Nothing the build runs, and no test, runs a program of this build on a CPU
# that cannot run it.  The compiler flags of a build for x86-64 Linux may
# let the compiler use features beyond x86-64's baseline (-march=x86-64-v4,
# -march=native): those its predefined macros announce, KCOS_CPU_NEEDS.
# Then every program of the build that a test or a build step runs goes
# through kcos_cpu_gate (cpu_gate.c), compiled for the baseline, which runs
# it where the CPU has them and otherwise prints one line, "built but not
# run: this CPU lacks ...", and exits with 77, which each test reports as
# skipped (SKIP_RETURN_CODE).  Where the flags need nothing beyond the
# baseline, or on another target, programs run as they are.
#
#   KCOS_CPU_NEEDS                 those features, as the gate names them (a list)
#   KCOS_RUNNER                    what runs a program of the build in a test: the gate under
#                                  the build's emulator (CMAKE_CROSSCOMPILING_EMULATOR), or
#                                  that emulator alone
#   kcos_runner(VAR [EMULATOR...]) the same for another emulator (none: this CPU)
#   kcos_cpu_check(VAR [EMULATOR...])  the prefix of a test command that runs the build's
#                                  programs itself, under EMULATOR: the gate asks EMULATOR's
#                                  CPU, then runs the command as it is (empty: no gate)
#   kcos_runs_through_the_gate(TARGET...)  sets CROSSCOMPILING_EMULATOR to KCOS_RUNNER, the
#                                  runner of add_test(COMMAND TARGET) and gtest_discover_tests
#   kcos_compiled_for_the_baseline(TARGET...)  x86-64's baseline for a program the build's
#                                  steps and checks must run anywhere (the gate itself, the
#                                  proofs' constant emitter), whatever the flags say
# Each test reports the gate's 77 as skipped (cmake/KcosTests.cmake).

set(KCOS_CPU_GATE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/cpu_gate.c)
set(KCOS_CPU_NEEDS)
set(kcos_baseline_flags)
set(kcos_gate_applies OFF)
if(KCOS_TARGET_X86_64 AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  set(kcos_gate_applies ON)
endif()

# The macros the compiler for LANG predefines with the build's flags for
# it and ARGN after them, into VAR.
function(kcos_predefined_macros var lang)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_${config}}")
  set(language c)
  if(lang STREQUAL "CXX")
    set(language c++)
  endif()
  execute_process(COMMAND ${CMAKE_${lang}_COMPILER} ${CMAKE_${lang}_COMPILER_ARG1} ${flags} ${ARGN}
                          -dM -E -x ${language} /dev/null
    OUTPUT_VARIABLE defines ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kcos: ${CMAKE_${lang}_COMPILER} cannot list its predefined macros:\n${errors}")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z0-9_]+" defines "${defines}")
  list(TRANSFORM defines REPLACE "^#define " "")
  set(${var} ${defines} PARENT_SCOPE)
endfunction()

# The features of the gate's table (name and macro) that the build's flags,
# with ARGN after them, announce in C or C++ and x86-64's baseline does not.
function(kcos_features_beyond_the_baseline var)
  file(STRINGS ${KCOS_CPU_GATE_SOURCE} rows REGEX "^ *\\{\"[a-z0-9.-]+\", \"[A-Za-z0-9_]+\",")
  kcos_predefined_macros(baseline_c C -march=x86-64 -mtune=generic)
  kcos_predefined_macros(baseline_cxx CXX -march=x86-64 -mtune=generic)
  kcos_predefined_macros(c C ${ARGN})
  kcos_predefined_macros(cxx CXX ${ARGN})
  set(beyond)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "\\{\"([a-z0-9.-]+)\", \"([A-Za-z0-9_]+)\"" _ "${row}")
    set(name ${CMAKE_MATCH_1})
    set(macro ${CMAKE_MATCH_2})
    if((macro IN_LIST c AND NOT macro IN_LIST baseline_c) OR (macro IN_LIST cxx AND NOT macro IN_LIST baseline_cxx))
      list(APPEND beyond ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES beyond)
  set(${var} ${beyond} PARENT_SCOPE)
endfunction()

if(kcos_gate_applies)
  kcos_features_beyond_the_baseline(KCOS_CPU_NEEDS)
  # The baseline for the programs that must run anywhere: -march=x86-64
  # replaces the flags' -march, and -mno- takes back any feature they add
  # by name (-mavx2 ...).
  kcos_features_beyond_the_baseline(added_by_name -march=x86-64 -mtune=generic)
  set(kcos_baseline_flags -march=x86-64 -mtune=generic)
  foreach(f IN LISTS added_by_name)
    list(APPEND kcos_baseline_flags -mno-${f})
  endforeach()
endif()

function(kcos_compiled_for_the_baseline)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${kcos_baseline_flags})
  endforeach()
endfunction()

# The gate, where the flags need more than the baseline, and wherever the
# tests are built (which check it).  No sanitizer: it runs itself under
# qemu-user, which has no room for a sanitizer's shadow memory.
if(kcos_gate_applies AND (KCOS_CPU_NEEDS OR KCOS_BUILD_TESTS))
  add_executable(kcos_cpu_gate ${KCOS_CPU_GATE_SOURCE})
  set_target_properties(kcos_cpu_gate PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/support/cpu_gate)
  target_compile_options(kcos_cpu_gate PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${KCOS_WARNINGS_AS_ERRORS}>:-Werror>
    -fno-sanitize=all)
  target_link_options(kcos_cpu_gate PRIVATE -fno-sanitize=all)
  kcos_compiled_for_the_baseline(kcos_cpu_gate)
  # Its path, known at configure time (CROSSCOMPILING_EMULATOR takes no
  # generator expression).
  set(KCOS_CPU_GATE ${CMAKE_BINARY_DIR}/support/cpu_gate/kcos_cpu_gate)
endif()
if(KCOS_CPU_NEEDS)
  list(JOIN KCOS_CPU_NEEDS "," kcos_needs_words)
  string(TOUPPER "${kcos_needs_words}" kcos_needs_shown)
  string(REPLACE "," ", " kcos_needs_shown "${kcos_needs_shown}")
  message(STATUS "kcos: the compiler flags need ${kcos_needs_shown}: the tests run their programs "
                 "through kcos_cpu_gate, which reports each as built but not run on a CPU without them")
endif()

function(kcos_runner var)
  if(KCOS_CPU_NEEDS AND ARGN)
    set(${var} ${KCOS_CPU_GATE} --needs ${kcos_needs_words} --under ${ARGN} -- PARENT_SCOPE)
  elseif(KCOS_CPU_NEEDS)
    set(${var} ${KCOS_CPU_GATE} --needs ${kcos_needs_words} -- PARENT_SCOPE)
  else()
    set(${var} ${ARGN} PARENT_SCOPE)
  endif()
endfunction()
kcos_runner(KCOS_RUNNER ${CMAKE_CROSSCOMPILING_EMULATOR})

function(kcos_cpu_check var)
  if(KCOS_CPU_NEEDS AND ARGN)
    set(${var} ${KCOS_CPU_GATE} --needs ${kcos_needs_words} --cpu-of ${ARGN} -- PARENT_SCOPE)
  elseif(KCOS_CPU_NEEDS)
    set(${var} ${KCOS_CPU_GATE} --needs ${kcos_needs_words} -- PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

function(kcos_runs_through_the_gate)
  if(KCOS_CPU_NEEDS)
    foreach(target IN LISTS ARGN)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${KCOS_RUNNER}")
      add_dependencies(${target} kcos_cpu_gate)
    endforeach()
  endif()
endfunction()
