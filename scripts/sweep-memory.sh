#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The peak resident memory of `kcos accuracy` with its table of bins (the
# CSV), for each number of samples given: it must not grow with them, the
# sweep's state being of fixed size.  GNU time measures it from outside.
# (No plot: GNU time would report gnuplot's own memory, its child's.)
#   scripts/sweep-memory.sh [SAMPLES...] [-- extra kcos accuracy options]
# (default: 1e6 1e7).  10^9 samples take about 4 minutes on 15 busy cores.
set -euo pipefail
cd "$(dirname "$0")/.."
samples=() extra=()
while [[ $# -gt 0 && $1 != -- ]]; do samples+=("$1"); shift; done
[[ $# -gt 0 ]] && { shift; extra=("$@"); }
[[ ${#samples[@]} -gt 0 ]] || samples=(1e6 1e7)

scripts/setup.sh memory
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF \
  -DKCOS_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/main -j "$(nproc)" --target kcos_cli >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "${samples[@]}"; do
  /usr/bin/time -f '%M %e' -o "$work/time" build/main/tools/kcos/kcos accuracy --samples "$n" \
    --csv "$work/bins.csv" "${extra[@]}" >"$work/report"
  read -r kib seconds <"$work/time"
  threads=$(sed -n 's/.*, \([0-9]*\) threads\?,.*/\1/p' "$work/report" | head -n 1)
  printf '%14s samples: peak RSS %7d KiB, %8.1f s, %s threads\n' "$n" "$kib" "$seconds" "$threads"
done
