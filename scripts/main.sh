#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds kcos, sweeps the kernel's contract against MPFR with
# a plot of error against x, then searches for the worst case.
#   scripts/main.sh [extra kcos accuracy options, e.g. --samples 100000000]
# Writes out/accuracy.png and out/accuracy.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh main
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF \
  -DKCOS_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/main -j "$(nproc)" >/dev/null
mkdir -p out
build/main/tools/kcos/kcos accuracy --plot out/accuracy.png --csv out/accuracy.csv "$@"
echo
build/main/tools/kcos/kcos worst
