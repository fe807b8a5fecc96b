# SPDX-License-Identifier: MIT
# Fails, naming each symbol and its object, unless every global symbol that
# ARCHIVE (libkcos.a) defines is one of PUBLIC (a ;-list) or starts with the
# reserved prefix __kcos_: a static link must not lend a caller's program
# any other name.  NM and READELF are the target's tools, when given.
#
# The hidden helpers the compiler itself emits, in a COMDAT group, into
# every position-independent object on 32-bit x86 (__x86.get_pc_thunk.*)
# are accepted.  With WEAK_INLINES_OK (unoptimised builds), so are the
# out-of-line copies of inline functions that -O0 emits (the bit-cast
# helpers, Highway's functions), where they are weak and hidden, as the
# build makes every inline function.  Both are listed.  Optimised builds
# must have no other.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)
kcos_tool_output(out NM ${ARCHIVE} -g --defined-only --format=posix)
# Visibility is read from the ELF symbol table; other formats (Windows,
# WebAssembly: NOT_ELF) have no hidden inline copies to accept.
set(symtab "")
if(NOT NOT_ELF)
  kcos_tool_output(symtab READELF ${ARCHIVE} -sW)
endif()
set(weak_hidden)
set(hidden)
string(REGEX MATCHALL " (GLOBAL|WEAK) +HIDDEN +[0-9]+ [^\n]+" rows "${symtab}")
foreach(row IN LISTS rows)
  string(REGEX REPLACE ".* " "" name "${row}")
  list(APPEND hidden ${name})
  if(row MATCHES "^ WEAK")
    list(APPEND weak_hidden ${name})
  endif()
endforeach()

string(REPLACE "\n" ";" lines "${out}")
set(object "")
set(defined)
set(stray)
set(accepted)
foreach(line IN LISTS lines)
  if(line MATCHES "\\[([^]]+)\\]:$")
    set(object ${CMAKE_MATCH_1})
  elseif(line MATCHES "^([^ ]+) [A-Za-z] ")
    set(name ${CMAKE_MATCH_1})
    list(APPEND defined ${name})
    if(name IN_LIST PUBLIC OR name MATCHES "^__kcos_")
      continue()
    elseif((name MATCHES "^__x86\\.get_pc_thunk\\." AND name IN_LIST hidden) OR
           (WEAK_INLINES_OK AND name IN_LIST weak_hidden))
      list(APPEND accepted "${name} (${object})")
    else()
      list(APPEND stray "${name} (${object})")
    endif()
  endif()
endforeach()
foreach(p IN LISTS PUBLIC)
  if(NOT p IN_LIST defined)
    message(FATAL_ERROR "${ARCHIVE} does not define ${p}:\n${out}")
  endif()
endforeach()
if(stray)
  list(JOIN stray "\n  " stray)
  message(FATAL_ERROR "${ARCHIVE} defines global symbols outside the public API and the __kcos_ prefix:\n  ${stray}")
endif()
if(accepted)
  list(REMOVE_DUPLICATES accepted)
  list(JOIN accepted "\n  " accepted)
  message(STATUS "weak, hidden copies of compiler-emitted or inline functions:\n  ${accepted}")
endif()
list(REMOVE_DUPLICATES defined)
message(STATUS "${ARCHIVE} defines: ${defined}")
