# SPDX-License-Identifier: MIT
# Writes __kernel_cos(3) or __kernel_cos_array(3) from its template, with the
# figures it quotes taken from the data files at build time:
#   @KCOS_BOUND_NEAREST@ ... @KCOS_BOUND_TOWARDZERO@  the proved bound of the
#       whole contract in each rounding mode: the largest of the pieces'
#       bounds in proofs/proved_bounds.txt (literals with four decimals);
#   @KCOS_WORST_SEEN_NEAREST@  the largest error to nearest recorded in
#       tests/worst_cases.txt, rounded down to four decimals;
#   @KCOS_BATCH_BUILDS@  the SIMD builds of the batch form on each
#       architecture, from the table of builds (lib/libm/src/k_cos_builds.def);
#   @PROJECT_VERSION@.
#   cmake -DINPUT=page.3.in -DOUTPUT=page.3 -DBOUNDS=proved_bounds.txt
#         -DWORST_CASES=worst_cases.txt -DPROJECT_VERSION=1.0.0
#         -P KcosLibraryManPages.cmake
foreach(v INPUT OUTPUT BOUNDS WORST_CASES PROJECT_VERSION)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "KcosLibraryManPages.cmake: set -D${v}=")
  endif()
endforeach()

set(modes nearest upward downward towardzero)
file(STRINGS ${BOUNDS} lines REGEX "^[a-z-]+ [a-z]+ ")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([a-z-]+) ([a-z]+) ([0-9]+\\.[0-9][0-9][0-9][0-9])$")
    message(FATAL_ERROR "${BOUNDS}: '${line}' is not 'piece mode bound' with a four-decimal bound")
  endif()
  set(mode ${CMAKE_MATCH_2})
  set(bound ${CMAKE_MATCH_3})
  if(NOT DEFINED largest_${mode} OR bound GREATER largest_${mode})
    set(largest_${mode} ${bound})
  endif()
endforeach()
foreach(mode IN LISTS modes)
  if(NOT DEFINED largest_${mode})
    message(FATAL_ERROR "${BOUNDS} has no bound for rounding ${mode}")
  endif()
  string(TOUPPER ${mode} upper)
  set(KCOS_BOUND_${upper} ${largest_${mode}})
endforeach()

# x y rounding result error_ulps found-by...
file(STRINGS ${WORST_CASES} lines REGEX "^[0-9A-F]+ +[0-9A-F]+ +nearest ")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9A-F]+ +[0-9A-F]+ +nearest +[0-9A-F]+ +([0-9]+\\.[0-9]+) ")
    message(FATAL_ERROR "${WORST_CASES}: no error in ulps in '${line}'")
  endif()
  if(NOT DEFINED seen OR CMAKE_MATCH_1 GREATER seen)
    set(seen ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT DEFINED seen)
  message(FATAL_ERROR "${WORST_CASES} records no worst case to nearest")
endif()
# Rounded down: the digits cut after the fourth decimal (padded first).
string(REGEX REPLACE "^([0-9]+\\.[0-9][0-9][0-9][0-9]).*" "\\1" KCOS_WORST_SEEN_NEAREST "${seen}0000")

include(${CMAKE_CURRENT_LIST_DIR}/KcosBuildDocs.cmake)
kcos_build_list_man(KCOS_BATCH_BUILDS)

configure_file(${INPUT} ${OUTPUT} @ONLY)
file(READ ${OUTPUT} page)
if(page MATCHES "@[A-Za-z_]+@")
  message(FATAL_ERROR "${INPUT}: ${CMAKE_MATCH_0} is no figure this script fills in")
endif()
