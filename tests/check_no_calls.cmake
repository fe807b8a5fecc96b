# SPDX-License-Identifier: MIT
# Fails if the FMA build of the kernel in LIBRARY calls anything or jumps
# outside itself: the fused steps must be single instructions.
include(${CMAKE_CURRENT_LIST_DIR}/fma_build_disassembly.cmake)
string(REGEX MATCHALL "\t(call|jmp|j[a-z]+)[ \t]+[^\n]*" branches "${body}")
foreach(b IN LISTS branches)
  if(b MATCHES "call" OR NOT b MATCHES "<${fn}\\+0x[0-9a-f]+>")
    message(FATAL_ERROR "${fn} leaves itself:${b}\n${body}")
  endif()
endforeach()
if(NOT body MATCHES "vfm(add|sub)")
  message(FATAL_ERROR "${fn} has no fused multiply-add instruction:\n${body}")
endif()
message(STATUS "${fn}: no call, no jump out, fused steps inline")
