#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds kcos, sweeps the kernel's contract against MPFR with
# a plot of error against x, then searches for the worst case.
#   scripts/main.sh [--build DIR] [extra kcos accuracy options, e.g. --samples 100000000]
# Builds in build/main; --build DIR uses instead an existing build of the
# same configuration (CMake's Release with kcos, such as scripts/test.sh's
# build/test-gcc-O3), bringing only kcos up to date.
# Writes out/accuracy.png and out/accuracy.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh main
build=build/main
if [[ ${1:-} == --build ]]; then
  build=${2:?usage: scripts/main.sh [--build DIR] [kcos accuracy options]}
  shift 2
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
mkdir -p out
"$build"/tools/kcos/kcos accuracy --plot out/accuracy.png --csv out/accuracy.csv "$@"
echo
"$build"/tools/kcos/kcos worst
