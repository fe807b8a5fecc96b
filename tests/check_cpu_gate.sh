#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The CPU gate (support/cpu_gate/) on CPUs that qemu-x86_64 emulates, whose
# features its CPU models define: Nehalem has SSE4.2 and POPCNT but no AVX,
# AVX2 or FMA; Haswell has AVX2, FMA, BMI2 and MOVBE but no AVX-512.  Each
# case is a command, the exit status it must give, and what its standard
# output and standard error must be (extended regular expressions, whole).
# Last, the man page's step writes no page where the gate reports kcos as
# built but not run.
#   tests/check_cpu_gate.sh GATE QEMU_X86_64 CMAKE SOURCE_DIR
set -euo pipefail
gate=${1:?usage: check_cpu_gate.sh GATE QEMU_X86_64 CMAKE SOURCE_DIR} qemu=${2:?} cmake=${3:?} source=${4:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Whether the whole of FILE matches the extended regular expression RE.
whole() {
  local text
  text=$(cat "$1"; echo .)
  [[ ${text%.} =~ ^($2)$ ]]
}
# expect STATUS STDOUT STDERR COMMAND...
expect() {
  local status=$1 out=$2 err=$3 got=0
  shift 3
  "$@" >"$work/out" 2>"$work/err" || got=$?
  # qemu's notes on the features it does not emulate are no output of the gate's.
  grep -v "^qemu-x86_64: warning: TCG doesn't support" "$work/err" >"$work/err.own" || true
  if [[ $got != "$status" ]] || ! whole "$work/out" "$out" || ! whole "$work/err.own" "$err"; then
    echo "FAILED: $*" >&2
    echo "  status $got (expected $status); stdout:" >&2
    sed 's/^/    /' "$work/out" >&2
    echo "  stderr:" >&2
    sed 's/^/    /' "$work/err.own" >&2
    failures=$((failures + 1))
  fi
}
nothing=''

# What each CPU lacks of a list, in the list's order, in capitals.
expect 0 $'AVX2 FMA AVX512F \n' "$nothing" "$qemu" -cpu Nehalem "$gate" --lacks sse4.2,popcnt,avx2,fma,avx512f
expect 0 $'AVX512F AVX512BW \n' "$nothing" "$qemu" -cpu Haswell "$gate" --lacks avx2,fma,bmi2,movbe,avx512f,avx512bw
expect 0 $'\n' "$nothing" "$qemu" -cpu Haswell "$gate" --lacks avx,avx2,fma
# The command runs under the runner where its CPU has every feature, and
# nothing runs where it lacks one: one line, status 77.
expect 0 $'ran\n' "$nothing" "$gate" --needs avx2,fma --under "$qemu" -cpu Haswell -- /bin/echo ran
expect 77 "$nothing" "built but not run: this CPU \\($qemu -cpu Nehalem\\) lacks AVX2, FMA"$'\n' \
  "$gate" --needs sse4.2,avx2,fma --under "$qemu" -cpu Nehalem -- /bin/echo ran
expect 77 "$nothing" "built but not run: this CPU \\($qemu -cpu Haswell\\) lacks AVX512F"$'\n' \
  "$gate" --needs avx2,avx512f --cpu-of "$qemu" -cpu Haswell -- /bin/echo ran
# With --cpu-of the command itself runs as it is (here, natively).
expect 0 $'ran\n' "$nothing" "$gate" --needs sse3 --cpu-of "$qemu" -cpu Nehalem -- /bin/echo ran
# This CPU (any x86-64 CPU that runs the tests has SSE2's successor SSE3).
expect 0 $'ran\n' "$nothing" "$gate" --needs sse3 -- /bin/echo ran
# A GoogleTest program asked for its tests lists one in their place.
expect 0 $'kcos_tests\\.\n  BuiltButNotRun\n' "$nothing" \
  "$gate" --needs avx2 --under "$qemu" -cpu Nehalem -- /somewhere/kcos_tests --gtest_list_tests --gtest_filter=-x
# Faults of the gate's own use are failures, never skips.
expect 2 "$nothing" $'kcos_cpu_gate: no feature named \'avx9\'\n' "$gate" --needs avx2,avx9 -- /bin/echo ran
expect 2 "$nothing" $'kcos_cpu_gate: cannot run /nonexistent/qemu: .*\nkcos_cpu_gate: /nonexistent/qemu could not run the gate itself to ask its CPU\n' \
  "$gate" --needs avx2 --under /nonexistent/qemu -- /bin/echo ran
expect 2 "$nothing" 'usage: .*' "$gate" --needs avx2 /bin/echo ran

# The man page, where kcos cannot run: not written, and the step says so.
touch "$work/kcos.1.gz"
expect 0 "-- kcos\\(1\\) not written: kcos cannot run on this machine \\(built but not run: this CPU \\($qemu -cpu Nehalem\\) lacks AVX2\\)"$'\n' "$nothing" \
  "$cmake" -DKCOS=/bin/true -DHELP2MAN=help2man -DGZIP=gzip -DINCLUDE=/dev/null -DOUTPUT="$work/kcos.1.gz" \
  "-DCHECK=$gate;--needs;avx2;--cpu-of;$qemu;-cpu;Nehalem;--" -P "$source/cmake/KcosManPage.cmake"
if [[ -e $work/kcos.1.gz ]]; then
  echo "FAILED: the man page's step left a page where kcos cannot run" >&2
  failures=$((failures + 1))
fi

if ((failures)); then exit 1; fi
echo "the CPU gate: every case gives its status and output"
