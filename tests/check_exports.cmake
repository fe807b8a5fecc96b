# SPDX-License-Identifier: MIT
# Fails unless LIBRARY's dynamic symbol table defines exactly the versioned
# names in EXPECTED (a ;-list of NAME@@NODE, as readelf prints them) and the
# library defines no version node but the ones they use.  The linker adds
# one absolute symbol per node, named after it; that one is allowed.
# READELF is the target's readelf, when given.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)

set(want_nodes)
foreach(e IN LISTS EXPECTED)
  if(NOT e MATCHES "^[^@]+@@([^@]+)$")
    message(FATAL_ERROR "EXPECTED entry '${e}' is not NAME@@NODE")
  endif()
  list(APPEND want_nodes ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES want_nodes)

# Version definitions other than the file's own (BASE) entry.
kcos_tool_output(versions READELF ${LIBRARY} -W -V)
string(REGEX MATCHALL "Flags: [^\n]*Name: [^\n]+" defs "${versions}")
set(nodes)
foreach(d IN LISTS defs)
  if(NOT d MATCHES "Flags: BASE" AND d MATCHES "Name: ([^ \n]+)")
    list(APPEND nodes ${CMAKE_MATCH_1})
  endif()
endforeach()

# Every defined, non-local dynamic symbol.  A row is
#   Num: Value Size Type Bind Vis [other, e.g. ppc64's <localentry>] Ndx Name [(index)]
kcos_tool_output(symbols READELF ${LIBRARY} -W --dyn-syms)
string(REGEX MATCHALL "\n *[0-9]+: [0-9a-fA-F]+ [^\n]+" rows "${symbols}")
set(found)
foreach(r IN LISTS rows)
  string(REGEX REPLACE " \\([0-9]+\\)$" "" r "${r}")  # GNU readelf's version index
  string(STRIP "${r}" r)
  string(REGEX REPLACE " +" ";" fields "${r}")
  list(GET fields 3 type)
  list(GET fields 4 bind)
  list(GET fields -2 ndx)
  list(GET fields -1 name)
  if(ndx STREQUAL "UND" OR bind STREQUAL "LOCAL")
    continue()
  endif()
  string(REGEX REPLACE "@.*" "" bare "${name}")  # llvm-readelf prints it NODE@@NODE
  if(ndx STREQUAL "ABS" AND type STREQUAL "OBJECT" AND bare IN_LIST nodes)
    continue()  # the node's own symbol
  endif()
  list(APPEND found ${name})
endforeach()

list(SORT found)
set(want ${EXPECTED})
list(SORT want)
list(SORT nodes)
list(SORT want_nodes)
set(problems)
foreach(n IN LISTS found)
  if(NOT n IN_LIST want)
    string(APPEND problems "  exported but not expected: ${n}\n")
  endif()
endforeach()
foreach(n IN LISTS want)
  if(NOT n IN_LIST found)
    string(APPEND problems "  expected but not exported: ${n}\n")
  endif()
endforeach()
if(NOT nodes STREQUAL want_nodes)
  string(APPEND problems "  version nodes: '${nodes}', expected '${want_nodes}'\n")
endif()
if(problems)
  message(FATAL_ERROR "${LIBRARY}:\n${problems}")
endif()
message(STATUS "exports: ${found}")
