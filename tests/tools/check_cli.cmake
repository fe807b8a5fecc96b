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
# wide is the kernel's branch: its three pieces (it was refused).
run_kcos(0 ARGS worst --branch wide --dry-run STDOUT "\nplan: wide-low .*\nplan: wide-high .*\nplan: fixed ")
run_kcos(0 ARGS --help STDOUT "eval.*accuracy.*worst")
run_kcos(0 ARGS eval --help STDOUT "--format")
run_kcos(0 ARGS --version STDOUT "kcos [0-9]+\\.[0-9]+")

# JSON on every command, read back by CMake's own JSON parser: each
# report is one valid object, numbers are numbers, what JSON cannot hold
# is null beside its hex form, bit patterns are strings.
function(json_of var)
  execute_process(COMMAND ${KCOS} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kcos ${ARGN}: status ${status}\n${err}")
  endif()
  string(STRIP "${out}" out)
  set(${var} "${out}" PARENT_SCOPE)
endfunction()
# expect_json(JSON TYPE VALUE KEY...): the member's type, and its value
# unless VALUE is "-".
function(expect_json json type value)
  string(JSON got_type ERROR_VARIABLE error TYPE "${json}" ${ARGN})
  if(error)
    message(FATAL_ERROR "JSON ${ARGN}: ${error}\n${json}")
  endif()
  string(JSON got GET "${json}" ${ARGN})
  if(NOT got_type STREQUAL type OR (NOT value STREQUAL "-" AND NOT got STREQUAL value))
    message(FATAL_ERROR "JSON ${ARGN}: ${got_type} ${got}, expected ${type} ${value}\n${json}")
  endif()
endfunction()

json_of(eval_json eval --json -inf 0)
expect_json("${eval_json}" NULL "" x)
expect_json("${eval_json}" STRING -inf x_hex)
expect_json("${eval_json}" STRING FFF0000000000000 x_bits)
expect_json("${eval_json}" NUMBER 0 y)
expect_json("${eval_json}" NULL "" result)
json_of(eval_json eval 0.5 --format json)
expect_json("${eval_json}" NUMBER 0.125 qx)
expect_json("${eval_json}" STRING 3FEC1528065B7D50 result_bits)

json_of(acc_json accuracy --samples 1e5 --threads 2 --json)
expect_json("${acc_json}" BOOLEAN OFF partial)
expect_json("${acc_json}" NUMBER 100000 samples)
expect_json("${acc_json}" NUMBER 2 threads)
expect_json("${acc_json}" NUMBER - largest_error error_ulps)
expect_json("${acc_json}" STRING - largest_error x_bits)
expect_json("${acc_json}" NUMBER - mean_error_ulps)
expect_json("${acc_json}" ARRAY - histogram_tenths)
expect_json("${acc_json}" NUMBER - histogram_tenths 10)
string(JSON buckets LENGTH "${acc_json}" histogram_tenths)
if(NOT buckets EQUAL 11)
  message(FATAL_ERROR "histogram_tenths: ${buckets} buckets, expected 11")
endif()

json_of(worst_json worst --budget 3000 --threads 2 --branch narrow --show 3 --json)
expect_json("${worst_json}" NUMBER 3000 evaluations)
expect_json("${worst_json}" NUMBER 3000 budget)
expect_json("${worst_json}" STRING narrow pieces 0 piece)
expect_json("${worst_json}" NUMBER - best 2 error_ulps)
expect_json("${worst_json}" STRING - eval_command)

file(WRITE ${WORK}/input.txt "nope\n")
execute_process(COMMAND ${KCOS} eval - --json INPUT_FILE ${WORK}/input.txt
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err_json)
string(STRIP "${err_json}" err_json)
expect_json("${err_json}" STRING "'nope': not a number" error)
expect_json("${err_json}" NUMBER 1 line)

# selftest and info: one valid object each.
json_of(info_json info --json)
expect_json("${info_json}" STRING info command)
expect_json("${info_json}" STRING - kernel_cos build)
expect_json("${info_json}" STRING - kernel_cos_array offset)
expect_json("${info_json}" ARRAY - disagreements)
json_of(selftest_json selftest --bound --json)
expect_json("${selftest_json}" BOOLEAN ON passed)
expect_json("${selftest_json}" STRING - builds 0 digest)
expect_json("${selftest_json}" NUMBER 0 builds 0 failures)
expect_json("${selftest_json}" BOOLEAN ON builds 0 ok)
string(JSON bound LENGTH "${selftest_json}" builds)
if(NOT bound EQUAL 1)
  message(FATAL_ERROR "selftest --bound: ${bound} pairs of builds, expected the one bound")
endif()
