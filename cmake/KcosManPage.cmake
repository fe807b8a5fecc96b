# SPDX-License-Identifier: MIT
# Writes kcos(1), gzip-compressed, from the command's own --help: help2man
# turns `kcos --help` into the page, and every subcommand's --help (the
# subcommands are read from the top-level help) becomes a subsection of
# SUBCOMMANDS, before the hand-written sections of INCLUDE.  A subcommand's
# options become tagged paragraphs, which man fills to the reader's width:
# --help's own lines are as long as their descriptions.
#   cmake -DKCOS=kcos -DHELP2MAN=help2man -DGZIP=gzip -DINCLUDE=kcos.h2m
#         -DOUTPUT=kcos.1.gz [-DCHECK=PREFIX] -P KcosManPage.cmake
# CHECK, a list, is the CPU gate's check of this machine (support/cpu_gate/)
# where the build's flags may need more than its CPU has: where it reports
# kcos as built but not run here, no page is written, and this says so.
foreach(v KCOS HELP2MAN GZIP INCLUDE OUTPUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "KcosManPage.cmake: set -D${v}=")
  endif()
endforeach()
if(CHECK)
  execute_process(COMMAND ${CHECK} ${KCOS} --version RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE why)
  if(rc EQUAL 77)
    string(STRIP "${why}" why)
    file(REMOVE ${OUTPUT})
    message(STATUS "kcos(1) not written: kcos cannot run on this machine (${why})")
    return()
  endif()
endif()

function(help_of out)
  execute_process(COMMAND ${KCOS} ${ARGN} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'${KCOS} ${ARGN} --help' failed (${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff that prints it unchanged: backslashes and minus signs escaped,
# and no line may start with a control character.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_of(top)
if(NOT top MATCHES "\nSubcommands:\n(.*)$")
  message(FATAL_ERROR "no Subcommands: section in '${KCOS} --help'")
endif()
string(REGEX MATCHALL "(^|\n)  [a-z]+ " subcommands "${CMAKE_MATCH_1}")
if(NOT subcommands)
  message(FATAL_ERROR "no subcommand listed by '${KCOS} --help'")
endif()

# A subcommand's --help as roff: its summary, its usage, then each
# "  TERM  description" line of its Positionals: and Options: as a tagged
# paragraph, the option in bold and its value's name in italics.
function(subcommand_roff out sub)
  help_of(text ${sub})
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(roff ".SS \"kcos ${sub}\"\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ].*[^ ]|[^ ])   *([^ ].*)$")
      set(term "${CMAKE_MATCH_1}")
      as_roff(description "${CMAKE_MATCH_2}")
      string(REGEX MATCH "^[^ ]+" name "${term}")
      set(value "")
      if(term MATCHES "^[^ ]+ (.+)$")
        set(value "${CMAKE_MATCH_1}")
      endif()
      as_roff(name "${name}")
      as_roff(value "${value}")
      set(tag "\\fB${name}\\fR")
      if(NOT value STREQUAL "")
        string(APPEND tag " \\fI${value}\\fR")
      endif()
      string(APPEND roff ".TP\n${tag}\n${description}\n")
    elseif(line MATCHES "^Usage: (.*)$")
      as_roff(usage "${CMAKE_MATCH_1}")
      string(APPEND roff ".PP\n\\fBUsage:\\fR ${usage}\n")
    elseif(line MATCHES "^(Positionals|Options):$")
      string(APPEND roff ".PP\n${CMAKE_MATCH_1}:\n")
    elseif(NOT line STREQUAL "")
      as_roff(summary "${line}")
      string(APPEND roff ".PP\n${summary}\n")
    endif()
  endforeach()
  string(REPLACE "<semicolon>" ";" roff "${roff}")
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

set(include "[SUBCOMMANDS]\n")
foreach(sub IN LISTS subcommands)
  string(STRIP "${sub}" sub)
  subcommand_roff(roff ${sub})
  string(APPEND include "${roff}")
endforeach()
file(READ ${INCLUDE} written)
# Its text before the first section (the licence line) would land in ours.
string(REGEX REPLACE "^[^[]+" "" written "${written}")
string(APPEND include "\n${written}")

string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
file(WRITE ${page}.h2m "${include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --include=${page}.h2m
          "--name=evaluate and audit the cosine kernel __kernel_cos against MPFR"
          --output=${page} ${KCOS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc})")
endif()
# -n: no name or time stamp in the header, so the same page gives the same bytes.
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed (${rc})")
endif()
