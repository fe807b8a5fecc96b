# SPDX-License-Identifier: MIT
# For the checks run with cmake -P: kcos_tool_output(VAR TOOL FILE ARGS...)
# sets VAR to what the program named by the variable TOOL (NM, READELF or
# OBJDUMP: the target's, when the check is given it; found otherwise)
# prints for ARGS... FILE, and stops, naming FILE, when the program fails.
function(kcos_tool_output var tool file)
  if(NOT ${tool})
    string(TOLOWER ${tool} name)
    find_program(${tool} NAMES ${name} llvm-${name} REQUIRED)
  endif()
  execute_process(COMMAND ${${tool}} ${ARGN} ${file} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${${tool}} failed on ${file}")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()
