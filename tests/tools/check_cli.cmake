# SPDX-License-Identifier: MIT
# The kcos command line: exit statuses and one-line messages for bad input,
# good lines still answered, --help and --version.
function(run_kcos expected_status)
  cmake_parse_arguments(R "" "INPUT;STDOUT;STDERR" "ARGS" ${ARGN})
  set(input_args)
  if(R_INPUT)
    file(WRITE ${WORK}/input.txt "${R_INPUT}")
    set(input_args INPUT_FILE ${WORK}/input.txt)
  endif()
  execute_process(COMMAND ${KCOS} ${R_ARGS} ${input_args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "kcos ${R_ARGS}: status ${status}, expected ${expected_status}\n${out}\n${err}")
  endif()
  if(R_STDOUT AND NOT out MATCHES "${R_STDOUT}")
    message(FATAL_ERROR "kcos ${R_ARGS}: stdout does not match '${R_STDOUT}':\n${out}")
  endif()
  if(R_STDERR AND NOT err MATCHES "${R_STDERR}")
    message(FATAL_ERROR "kcos ${R_ARGS}: stderr does not match '${R_STDERR}':\n${err}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
run_kcos(0 ARGS eval 0.5 STDOUT "result  3FEC1528065B7D50")
run_kcos(0 ARGS eval -0.5 -0x1p-60 --format json STDOUT "\"result_bits\":\"3FEC1528065B7D50\"")
run_kcos(0 ARGS eval bits:3FE9000100000000 STDOUT "result  3FE6B898465AA615.*branch  wide \\(qx = 0x1.2p-2\\)")
run_kcos(2 ARGS eval 0.5junk STDERR "^kcos eval: '0.5junk': trailing characters 'junk'\n$")
run_kcos(2 ARGS eval 1e999 STDERR "'1e999': out of range")
run_kcos(2 ARGS eval 1 2 3)
run_kcos(2 ARGS eval)
run_kcos(2 ARGS frobnicate)
# The blank line 3 is skipped, neither answered nor an error.
run_kcos(2 ARGS eval - INPUT "0.1\nnope\n\n0.5 0\n"
         STDOUT "3FEFD712F9A817C0.*3FEC1528065B7D50"
         STDERR "^kcos eval: line 2: 'nope': not a number\n$")
run_kcos(0 ARGS eval - --format json INPUT "0x1p-28\n" STDOUT "\"branch\":\"tiny\".*\"flags\":\"inexact\"")
run_kcos(2 ARGS accuracy --region nowhere STDERR "unknown region 'nowhere'")
run_kcos(2 ARGS accuracy --samples 0)
run_kcos(0 ARGS accuracy --samples 20000 --threads 2 --csv ${WORK}/env.csv
         STDOUT "largest error      0\\.[0-9]+ ulp.*correctly rounded.*\\[0\\.9, 1\\.0\\)")
# Refused before the sweep, as a usage error.
run_kcos(2 ARGS accuracy --samples 1000 --plot ${WORK}/plot.pdf STDERR "must end in .png or .svg")
# Outside the contract the answer is still given, and says so.
run_kcos(0 ARGS eval 1.0 STDOUT "\nresult  [0-9A-F]+ .*\nmpfr    3FE14A280FB5068C .*\ncontract  outside: \\|x\\| > pi/4\n")
run_kcos(0 ARGS eval 0.5 0.1 --format json STDOUT "\"contract\":\"outside: \\|y\\| > ulp\\(x\\)/2\"")
run_kcos(0 ARGS eval 0.5 --format json STDOUT "\"rounding\":\"nearest\",\"contract\":\"inside\"")
# Rounding modes: set around the kernel's calls, named in the reports.
run_kcos(0 ARGS eval 0.5 --rounding upward STDOUT "\\(correctly rounded upward\\).*\nrounding  upward\n")
run_kcos(2 ARGS eval 0.5 --rounding sideways STDERR "sideways")
run_kcos(0 ARGS accuracy --samples 20000 --threads 2 --rounding towardzero
         STDOUT "rounding toward zero\n.*correctly rounded toward zero  ")
run_kcos(0 ARGS worst --budget 20000 --threads 2 --branch fixed --show 2
         STDOUT "rounding to nearest\n.*\n\nworst: kcos eval bits:3FE9[0-2][0-9A-F]+ bits:[0-9A-F]+\n$")
run_kcos(0 ARGS worst --budget 20000 --threads 2 --rounding downward
         STDOUT "\ntiny .*\nnarrow .*\nwide-low .*\nwide-high .*\nfixed .*worst: kcos eval bits:[0-9A-F]+ bits:[0-9A-F]+ --rounding downward\n$")
run_kcos(2 ARGS worst --branch wide STDERR "wide")
run_kcos(0 ARGS --help STDOUT "eval.*accuracy.*worst")
run_kcos(0 ARGS eval --help STDOUT "--format")
run_kcos(0 ARGS --version STDOUT "kcos [0-9]+\\.[0-9]+")
