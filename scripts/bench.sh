#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and runs them; the last lines are the ratios
# against each peer, measured in this run, and the small-batch table.  It
# also writes the batch peers' ns per element over array sizes to
# out/bench.csv and plots it to out/bench.png, then runs the software
# fma's benchmark.  Extra arguments are Google Benchmark's, and each goes
# only to the programs it applies to: a --benchmark_filter to a program
# only if it matches one of that program's benchmarks (a program it matches
# none of is not run, and the script says so); the others to both.  Output
# that is no terminal gets no colour codes.
#   scripts/bench.sh [--benchmark_filter=REGEX] [other --benchmark_* options]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
# At most 8 build jobs: these machines are shared.
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$jobs" >/dev/null
grep -m1 'model name' /proc/cpuinfo || true

common=()
# Runs "$@", its colour codes taken out where standard output is no
# terminal (kcos_bench's reporter colours whatever --benchmark_color says).
shown() {
  if [[ -t 1 ]]; then
    "$@"
  else
    "$@" --benchmark_color=false | sed 's/\x1b\[[0-9;]*m//g'
  fi
}
filter=()
for arg in "$@"; do
  case $arg in
    --benchmark_filter=*) filter=("$arg") ;;
    *) common+=("$arg") ;;
  esac
done
# Whether the filter (if any) matches a benchmark of the program $1, by
# the names it lists (Google Benchmark's regex, extended; a leading '-'
# excludes what it matches).
matches() {
  [[ ${#filter[@]} -eq 0 ]] && return 0
  local regex=${filter[0]#--benchmark_filter=} names
  names=$("$1" --benchmark_list_tests=true 2>/dev/null | grep -E '^[^ ]+$' || true)
  if [[ $regex == -* ]]; then
    grep -Evq -- "${regex#-}" <<<"$names"
  else
    grep -Eq -- "$regex" <<<"$names"
  fi
}
# Debian's libbenchmark is compiled without NDEBUG, and says so at every
# run: its own assertions are on; the code timed is this build's -O3.
echo "(\"Library was built as DEBUG\": Google Benchmark's own build, its assertions on; the kernel and its peers are built -O3, every ratio compares them under the same library)"

kcos_bench=build/bench/bench/kcos_bench
mkdir -p out
rm -f out/bench.csv
if matches "$kcos_bench"; then
  shown "$kcos_bench" --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
    --kcos_curve_table=out/bench.csv "${common[@]}" "${filter[@]}"
else
  echo "== kcos_bench: no benchmark matches ${filter[*]}; not run"
fi
# The table exists only when the run measured the curve.
if [[ -f out/bench.csv ]]; then
  llc=$(sed -n 's/^# last-level cache: \([0-9]*\) bytes$/\1/p' out/bench.csv)
  gnuplot -e "table='out/bench.csv'; png='out/bench.png'; llc=${llc:-0}" bench/bench_plot.gp
  echo "wrote out/bench.csv and out/bench.png"
fi
# The library's software fma against glibc's fma: the instruction on a CPU
# with FMA, then glibc's own software fma (FMA hidden from its dispatch).
fma_bench=(build/bench/bench/kcos_fma_bench --benchmark_report_aggregates_only=true
           --benchmark_enable_random_interleaving=true "${common[@]}" "${filter[@]}")
if ! matches "${fma_bench[0]}"; then
  echo "== kcos_fma_bench: no benchmark matches ${filter[*]}; not run"
  exit 0
fi
echo "== software fma vs glibc's fma"
shown "${fma_bench[@]}"
echo "== software fma vs glibc's software fma (GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable)"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable shown "${fma_bench[@]}"
