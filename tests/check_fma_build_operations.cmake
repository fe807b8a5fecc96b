# SPDX-License-Identifier: MIT
# Fails unless the floating-point arithmetic of the FMA build of the kernel
# in LIBRARY is exactly the operations the proofs model: x*x, x*y, p*z and
# 0.5*z (4 multiplications), the five Horner steps (fused multiply-adds),
# z*r - t (one fused multiply-subtract), 1 - qx, 0.5*z - qx, hz - s and
# a - d (4 subtractions), and the tiny branch's truncating conversion of x
# to int; no addition, division, square root, comparison, other fused
# form, x87 instruction or any other floating-point arithmetic.
include(${CMAKE_CURRENT_LIST_DIR}/fma_build_disassembly.cmake)

# Each kind: its name, the mnemonics (AT&T, as objdump prints them), and
# how many the kernel has.  Kinds with none expected are there to be seen.
set(kinds multiply fmadd fmsub subtract truncate
          add divide sqrt minmax round compare convert fused_other x87 other_arithmetic)
set(multiply_re "^v?mul[sp][sd]$")
set(fmadd_re "^vfmadd(132|213|231)?[sp][sd]$")
set(fmsub_re "^vfmsub(132|213|231)?[sp][sd]$")
set(subtract_re "^v?sub[sp][sd]$")
set(truncate_re "^v?cvttsd2si[lq]?$")
set(add_re "^v?(add|addsub)[sp][sd]$")
set(divide_re "^v?div[sp][sd]$")
set(sqrt_re "^v?r?sqrt")
set(minmax_re "^v?(min|max)[sp][sd]$")
set(round_re "^(v?round[sp][sd]|vrndscale[sp][sd])$")
set(compare_re "^(v?u?comis[sd]|v?cmp[a-z]*[sp][sd])$")
set(convert_re "^v?cvt")
set(fused_other_re "^vf")
set(x87_re "^f")
set(other_arithmetic_re "^(v?(hadd|hsub|dp)[sp][sd]|v?rcp|vrsqrt|vscalef|vgetexp|vgetmant|vreduce|vrange|vfixupimm)")
set(expected_multiply 4)
set(expected_fmadd 5)
set(expected_fmsub 1)
set(expected_subtract 4)
set(expected_truncate 1)

foreach(k IN LISTS kinds)
  set(count_${k} 0)
  set(seen_${k} "")
endforeach()
string(REGEX MATCHALL "\n *[0-9a-f]+:\t[^\n]+" lines "\n${body}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n *[0-9a-f]+:\t([a-z0-9]+).*" "\\1" m "${line}")
  # The first kind that matches, in the order above (truncate before convert,
  # fmadd and fmsub before the other fused forms).
  foreach(k IN LISTS kinds)
    if(m MATCHES "${${k}_re}")
      math(EXPR count_${k} "${count_${k}} + 1")
      string(APPEND seen_${k} "${line}")
      break()
    endif()
  endforeach()
endforeach()

set(problems "")
set(summary "")
foreach(k IN LISTS kinds)
  set(want 0)
  if(DEFINED expected_${k})
    set(want ${expected_${k}})
    string(APPEND summary " ${k} ${count_${k}}")
  endif()
  if(NOT count_${k} EQUAL want)
    string(APPEND problems "\n${k}: ${count_${k}}, expected ${want}:${seen_${k}}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${fn} does not run exactly the modelled operations:${problems}\n\n${body}")
endif()
message(STATUS "${fn}:${summary}; no other floating-point arithmetic")
