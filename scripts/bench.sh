#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and runs them; the last lines are the ratios
# against each peer, measured in this run, and the small-batch table.  It
# also writes the batch peers' ns per element over array sizes to
# out/bench.csv and plots it to out/bench.png.  Extra arguments go to the
# benchmark binary (e.g. --benchmark_filter=batch).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
# At most 8 build jobs: these machines are shared.
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$jobs" >/dev/null
grep -m1 'model name' /proc/cpuinfo || true
mkdir -p out
rm -f out/bench.csv
build/bench/bench/kcos_bench --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --kcos_curve_table=out/bench.csv "$@"
# The table exists only when the run measured the curve.
if [[ -f out/bench.csv ]]; then
  llc=$(sed -n 's/^# last-level cache: \([0-9]*\) bytes$/\1/p' out/bench.csv)
  gnuplot -e "table='out/bench.csv'; png='out/bench.png'; llc=${llc:-0}" bench/bench_plot.gp
  echo "wrote out/bench.csv and out/bench.png"
fi
# The library's software fma against glibc's fma: the instruction on a CPU
# with FMA, then glibc's own software fma (FMA hidden from its dispatch).
fma_bench=(build/bench/bench/kcos_fma_bench --benchmark_report_aggregates_only=true
           --benchmark_enable_random_interleaving=true "$@")
echo "== software fma vs glibc's fma"
"${fma_bench[@]}"
echo "== software fma vs glibc's software fma (GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable)"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable "${fma_bench[@]}"
