# SPDX-License-Identifier: MIT
# The libraries link like libm: LIBRARY (libkcos.so) needs nothing beyond
# the C library, libm and the dynamic loader (and the runtimes a sanitized
# build links, when SANITIZED).  And, unless SIMD_WEAK_OK,
# no SIMD object of ARCHIVE (libkcos.a) defines a weak or COMDAT symbol
# outside its target's own namespace (hwy::N_AVX2, ...): the linker could
# take such a copy, compiled for AVX2, in place of baseline code.  (At -O0
# g++ emits Highway's generic helpers out of line; they hold no target
# instructions, and the check is left to the optimised builds.)
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)
kcos_tool_output(dyn READELF ${LIBRARY} -d)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dyn}")
foreach(n IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${n}")
  if(NOT name MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux[-a-z0-9_.]*\\.so\\.[0-9]+)$" AND
     NOT (SANITIZED AND name MATCHES "^lib(a|ub|t|m|l)san\\.so\\.[0-9]+$"))
    message(FATAL_ERROR "${LIBRARY} needs ${name}:\n${dyn}")
  endif()
  list(APPEND names ${name})
endforeach()
if(NOT SIMD_WEAK_OK)
  kcos_tool_output(syms NM ${ARCHIVE} -A --defined-only)
  string(REGEX MATCHALL "[^\n]*k_cos_array_simd[^\n]* [WVu] [^\n]+" weak "${syms}")
  foreach(w IN LISTS weak)
    if(NOT w MATCHES " [WVu] [^ ]*N_[A-Z0-9_]+")
      message(FATAL_ERROR "a SIMD object lends a symbol to other code: ${w}")
    endif()
  endforeach()
endif()
message(STATUS "needs ${names}; SIMD objects keep their symbols to themselves")
