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
# The library's software fma against glibc's fma: the instruction on a CPU
# with FMA, then glibc's own software fma (FMA hidden from its dispatch).
fma_bench=(build/bench/bench/kcos_fma_bench --benchmark_report_aggregates_only=true
           --benchmark_enable_random_interleaving=true "$@")
echo "== software fma vs glibc's fma"
"${fma_bench[@]}"
echo "== software fma vs glibc's software fma (GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable)"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable "${fma_bench[@]}"
