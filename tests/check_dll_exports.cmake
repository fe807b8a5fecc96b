# SPDX-License-Identifier: MIT
# Fails unless the Windows DLL LIBRARY exports exactly the names in EXPECTED
# (a ;-list): the names of its export table, as OBJDUMP -p (the target's
# objdump, when given) prints them.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)
kcos_tool_output(out OBJDUMP ${LIBRARY} -p)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${out}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(found)
foreach(e IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" e "${e}")
  list(APPEND found ${e})
endforeach()
list(SORT found)
set(want ${EXPECTED})
list(SORT want)
if(NOT found STREQUAL want)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${want}")
endif()
message(STATUS "exports: ${found}")
