#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and runs them; the last lines are the ratios
# against each peer, measured in this run.  Extra arguments go to the
# benchmark binary (e.g. --benchmark_filter=batch).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null
grep -m1 'model name' /proc/cpuinfo || true
build/bench/bench/kcos_bench --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true "$@"
