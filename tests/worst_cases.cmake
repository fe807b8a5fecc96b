# SPDX-License-Identifier: MIT
# The recorded worst cases, tests/worst_cases.txt, as the rows of the table
# in tests/worst_cases.h (worst_cases.inc in the build tree, written again
# when the file changes), and the target kcos_worst_cases that finds both.
set(kcos_worst_cases_file ${PROJECT_SOURCE_DIR}/tests/worst_cases.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kcos_worst_cases_file})
file(STRINGS ${kcos_worst_cases_file} kcos_lines)
set(kcos_rows "")
foreach(line IN LISTS kcos_lines)
  if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  # x y rounding result error_ulps found-by
  if(NOT line MATCHES "^([0-9A-F]+) +([0-9A-F]+) +([a-z]+) +([0-9A-F]+) +([0-9.eE+-]+) +([^\"\\\\]+)$")
    message(FATAL_ERROR "${kcos_worst_cases_file}: not a worst case: '${line}'")
  endif()
  string(APPEND kcos_rows "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}, \"${CMAKE_MATCH_3}\", "
                          "0x${CMAKE_MATCH_4}, ${CMAKE_MATCH_5}, \"${CMAKE_MATCH_6}\"},\n")
endforeach()
if(NOT kcos_rows)
  message(FATAL_ERROR "${kcos_worst_cases_file} records no worst case")
endif()
set(kcos_generated ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${kcos_generated}/worst_cases.inc CONTENT "${kcos_rows}" @ONLY)

add_library(kcos_worst_cases INTERFACE)
target_include_directories(kcos_worst_cases INTERFACE ${kcos_generated} ${PROJECT_SOURCE_DIR}/tests)
