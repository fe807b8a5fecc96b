#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds kcos, sweeps the kernel's contract against MPFR with
# a plot of error against x, then searches for the worst case.
#   scripts/main.sh [--build DIR] [--out DIR] [extra kcos accuracy options, e.g. --samples 100000000]
# Builds in build/main; --build DIR uses instead an existing build of the
# same configuration (CMake's Release with kcos, such as scripts/test.sh's
# build/test-gcc-O3), bringing only kcos up to date.  Says which builds of
# the kernel and of its batch form the library holds.
# Writes out/accuracy.png and out/accuracy.csv (--out DIR: into DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/main.sh [--build DIR] [--out DIR] [kcos accuracy options]"
scripts/setup.sh main
build=build/main given_build=0 out=out
while [[ ${1:-} == --build || ${1:-} == --out ]]; do
  [[ -n ${2:-} ]] || { echo "$usage" >&2; exit 2; }
  if [[ $1 == --build ]]; then build=$2 given_build=1; else out=$2; fi
  shift 2
done
if ((given_build)); then
  cache=$build/CMakeCache.txt
  if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" 2>/dev/null ||
     grep -qx 'KCOS_BUILD_TOOLS:BOOL=OFF' "$cache"; then
    echo "main.sh: $build is no Release build with kcos (see $cache)" >&2
    exit 2
  fi
  cmake --build "$build" -j "$(nproc)" --target kcos_cli >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF \
    -DKCOS_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
fi

# The builds the library holds, as its symbol table names them: the
# kernel's FMA build (__kcos_kernel_cos_hw) and software-fma build (_sw),
# between which __kernel_cos chooses at load time where it is an indirect
# function; and the batch form's (__kcos_kernel_cos_array_NAME).
library=$build/lib/libm/libkcos.a
symbols=$(nm --defined-only "$library" | awk '$NF ~ /^__k/ && !seen[$NF]++ {print $(NF - 1), $NF}')
kernel=() batch=()
while read -r type name; do
  case $name in
    __kcos_kernel_cos_array_*) batch+=("${name#__kcos_kernel_cos_array_}") ;;
    __kcos_kernel_cos_hw) kernel+=(FMA) ;;
    __kcos_kernel_cos_sw) kernel+=("software fma") ;;
    __kernel_cos) [[ $type == i ]] || kernel+=("one as the compiler flags build it") ;;
  esac
done <<<"$symbols"
[[ ${#kernel[@]} -gt 0 && ${#batch[@]} -gt 0 ]] ||
  { echo "main.sh: $library names no build of the kernel or of its batch form" >&2; exit 1; }
simd=""
[[ ${batch[*]} == portable ]] &&
  simd=" (no SIMD build: on x86-64 and arm64 they need Highway's headers, Debian's libhwy-dev)"
join() { local IFS=$'\n'; sed ':a; N; $!ba; s/\n/, /g' <<<"$*"; }
echo "main.sh: $library holds the kernel's builds $(join "${kernel[@]}") and the batch form's builds" \
     "$(join "${batch[@]}")$simd"

mkdir -p "$out"
"$build"/tools/kcos/kcos accuracy --plot "$out/accuracy.png" --csv "$out/accuracy.csv" "$@"
echo
"$build"/tools/kcos/kcos worst
