# SPDX-License-Identifier: MIT
# Included by the checks of the kernel's FMA build: sets fn to its name and
# body to its disassembly in LIBRARY.  The FMA build is __kcos_kernel_cos_hw
# where the symbol is chosen at load time, and __kernel_cos itself where the
# baseline has FMA.
find_program(OBJDUMP NAMES objdump llvm-objdump REQUIRED)
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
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
