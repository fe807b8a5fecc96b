# SPDX-License-Identifier: MIT
# kcos(1) as man shows it on an 80-column terminal: no line wider, every
# subcommand in it, and the kernel's own page named under SEE ALSO.
#   cmake -DMAN=man -DPAGE=kcos.1.gz -P check_man_page.cmake
# In the C locale man writes ASCII: a byte is a column.
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C ${MAN} -l ${PAGE}
  OUTPUT_VARIABLE page RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "man -l ${PAGE} failed (${rc}): ${err}")
endif()
string(REPLACE ";" "<semicolon>" page "${page}")
string(REPLACE "\n" ";" lines "${page}")
set(wide)
foreach(line IN LISTS lines)
  string(REPLACE "<semicolon>" ";" line "${line}")
  string(LENGTH "${line}" n)
  if(n GREATER 80)
    list(APPEND wide "${line}")
  endif()
endforeach()
if(wide)
  list(JOIN wide "\n" wide)
  message(FATAL_ERROR "lines of kcos(1) wider than 80 columns:\n${wide}")
endif()
foreach(expected "SEE ALSO\n       __kernel_cos(3)" "   kcos eval\n" "   kcos accuracy\n" "   kcos worst\n"
                 "   kcos selftest\n" "   kcos info\n")
  string(REPLACE "<semicolon>" ";" text "${page}")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kcos(1) does not hold '${expected}':\n${text}")
  endif()
endforeach()
