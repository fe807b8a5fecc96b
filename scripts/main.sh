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

# The builds of the kernel and of its batch form that the library holds,
# as its own record of them names them (kcos info).
held=$("$build"/tools/kcos/kcos info | sed -n 's/^builds held  *//p')
[[ -n $held ]] || { echo "main.sh: kcos info names no builds that $build's library holds" >&2; exit 1; }
simd=""
[[ $held =~ __kernel_cos_array:\ portable( |$) ]] &&
  simd=" (no SIMD build: on x86-64 and arm64 they need Highway's headers, Debian's libhwy-dev)"
echo "main.sh: $build/lib/libm/libkcos holds $held$simd"

mkdir -p "$out"
"$build"/tools/kcos/kcos accuracy --plot "$out/accuracy.png" --csv "$out/accuracy.csv" "$@"
echo
"$build"/tools/kcos/kcos worst
