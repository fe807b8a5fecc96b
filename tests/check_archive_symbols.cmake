# SPDX-License-Identifier: MIT
# Fails unless every global symbol that ARCHIVE (a static library) defines
# is a public name in PUBLIC (a ;-list) or an internal one with the
# library's reserved prefix __kcos_, with NM (the target's nm).
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
execute_process(COMMAND ${NM} -g --defined-only ${ARCHIVE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ARCHIVE}")
endif()
# Lines "ADDRESS TYPE NAME" (object names and blank lines aside).
string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
  if(NOT name IN_LIST PUBLIC AND NOT name MATCHES "^__kcos_")
    message(FATAL_ERROR "${ARCHIVE} defines ${name}, neither public nor __kcos_")
  endif()
endforeach()
foreach(p IN LISTS PUBLIC)
  if(NOT p IN_LIST names)
    message(FATAL_ERROR "${ARCHIVE} does not define ${p}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
message(STATUS "defines: ${names}")
