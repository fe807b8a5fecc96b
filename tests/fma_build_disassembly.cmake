# SPDX-License-Identifier: MIT
# Included by check_no_calls.cmake: sets fn to the FMA build's name and
# body to its disassembly in LIBRARY.  The FMA build is __kcos_kernel_cos_hw
# where the symbol is chosen at load time, and __kernel_cos itself where the
# baseline has FMA.
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)
kcos_tool_output(out OBJDUMP ${LIBRARY} -d --no-show-raw-insn)
foreach(candidate __kcos_kernel_cos_hw __kernel_cos)
  string(REGEX MATCH "<${candidate}>:\n([^\n]+\n)+" body "${out}")
  if(body)
    set(fn ${candidate})
    break()
  endif()
endforeach()
if(NOT body)
  message(FATAL_ERROR "no kernel found in ${LIBRARY}")
endif()
