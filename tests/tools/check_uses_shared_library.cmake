# SPDX-License-Identifier: MIT
# Fails unless the program KCOS needs SONAME (libkcos.so.1) and defines no
# kernel code of its own: it must call the installed library like any
# caller, not carry a copy.  NM and READELF are the target's tools.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../tool_output.cmake)
kcos_tool_output(dyn READELF ${KCOS} -d -W)
if(NOT dyn MATCHES "\\(NEEDED\\)[^\n]*\\[${SONAME}\\]")
  message(FATAL_ERROR "${KCOS} does not need ${SONAME}:\n${dyn}")
endif()
kcos_tool_output(syms NM ${KCOS} --defined-only)
# The library's C names: the exported functions and the internal ones
# (kcos_* or __kcos_*); the tool's own C++ names are mangled.
string(REGEX MATCHALL "[^\n]* (__kernel_cos[a-z_]*|_*kcos_[A-Za-z0-9_]*)\n" own "${syms}")
if(own)
  message(FATAL_ERROR "${KCOS} defines kernel code of its own:\n${own}")
endif()
message(STATUS "${KCOS} calls ${SONAME}")
