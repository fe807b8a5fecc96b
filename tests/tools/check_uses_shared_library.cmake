# SPDX-License-Identifier: MIT
# Fails unless the program KCOS needs SONAME (libkcos.so.1) and defines no
# kernel code of its own: it must call the installed library like any
# caller, not carry a copy.  NM and READELF are the target's tools.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} -d -W ${KCOS} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${KCOS}")
endif()
if(NOT dyn MATCHES "\\(NEEDED\\)[^\n]*\\[${SONAME}\\]")
  message(FATAL_ERROR "${KCOS} does not need ${SONAME}:\n${dyn}")
endif()
execute_process(COMMAND ${NM} --defined-only ${KCOS} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${KCOS}")
endif()
# The library's C names: the exported functions and the internal ones
# (kcos_* or __kcos_*); the tool's own C++ names are mangled.
string(REGEX MATCHALL "[^\n]* (__kernel_cos[a-z_]*|_*kcos_[A-Za-z0-9_]*)\n" own "${syms}")
if(own)
  message(FATAL_ERROR "${KCOS} defines kernel code of its own:\n${own}")
endif()
message(STATUS "${KCOS} calls ${SONAME}")
