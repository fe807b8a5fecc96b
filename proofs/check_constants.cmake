# SPDX-License-Identifier: MIT
# The coefficients the proofs receive (Sollya: bit patterns; Gappa: hex
# floats) must be the kernel's published binary64 patterns.
set(expected_bits 3FA555555555554C BF56C16C16C15177 3EFA01A019CB1590
                  BE927E4F809C52AD 3E21EE9EBDB4B1C4 BDA8FAE9BE8838D4)
set(expected_hex 0x1.555555555554cp-5 -0x1.6c16c16c15177p-10 0x1.a01a019cb159p-16
                 -0x1.27e4f809c52adp-22 0x1.1ee9ebdb4b1c4p-29 -0x1.8fae9be8838d4p-37)
execute_process(COMMAND ${EMIT} sollya OUTPUT_VARIABLE sollya RESULT_VARIABLE rc1)
execute_process(COMMAND ${EMIT} gappa OUTPUT_VARIABLE gappa RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "emit_constants failed")
endif()
foreach(i RANGE 0 5)
  math(EXPR n "${i} + 1")
  list(GET expected_bits ${i} b)
  list(GET expected_hex ${i} h)
  if(NOT sollya MATCHES "C${n} = 0x${b};")
    message(FATAL_ERROR "Sollya gets a C${n} other than 0x${b}:\n${sollya}")
  endif()
  string(REPLACE "." "\\." h_re "${h}")
  if(NOT gappa MATCHES "C${n} = ${h_re};")
    message(FATAL_ERROR "Gappa gets a C${n} other than ${h}:\n${gappa}")
  endif()
endforeach()
message(STATUS "the proofs use the kernel's six coefficients")
