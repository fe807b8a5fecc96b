#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes tests/worst_cases.txt: the worst case `kcos worst` finds in each
# piece and rounding mode, one input a line, with its result's bits, its
# error against MPFR and the command that found it.
#   scripts/worst-cases.sh [KCOS]    KCOS: build/main/tools/kcos/kcos (scripts/main.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
kcos=${1:-build/main/tools/kcos/kcos}
out=tests/worst_cases.txt
budget=8000000
seed=1

# The pieces, as kcos worst plans them, and the rounding modes its help
# lists ("--rounding MODE  ...: nearest, upward, ... (default nearest)").
pieces=$("$kcos" worst --dry-run | sed -n 's/^plan: \([a-z-]*\) .*/\1/p')
modes=$("$kcos" worst --help | sed -n 's/^ *--rounding MODE .*: \([a-z, ]*\) (default.*/\1/p' | tr -d ',')
[[ -n $pieces && -n $modes ]] || { echo "worst-cases.sh: cannot read the pieces and modes from $kcos" >&2; exit 1; }

json_field() { sed -n "s/.*\"$1\":\"\\{0,1\\}\\([^\",]*\\).*/\\1/p"; }

{
  cat <<'HEAD'
# SPDX-License-Identifier: MIT
# The worst cases kcos worst found, one for each piece and rounding mode:
# the head x and the tail y as binary64 bit patterns, the rounding mode of
# the kernel's call, the bits of the result, its error in ulps against
# MPFR's cos(x + y), and the search that found it.  Written by
# scripts/worst-cases.sh.  The conformance program checks every result bit
# for bit; the MPFR tests check every error.
#
# x              y                rounding   result           error_ulps             found by
HEAD
  for mode in $modes; do
    for piece in $pieces; do
      search=(worst --branch "$piece" --rounding "$mode" --seed "$seed" --budget "$budget")
      read -r x y < <("$kcos" "${search[@]}" --show 1 | sed -n 's/^worst: kcos eval bits:\([0-9A-F]*\) bits:\([0-9A-F]*\).*/\1 \2/p')
      eval_json=$("$kcos" eval "bits:$x" "bits:$y" --rounding "$mode" --format json)
      result=$(json_field result_bits <<<"$eval_json")
      error=$(json_field error_ulps <<<"$eval_json")
      printf '%s %s %-10s %s %-22s kcos %s\n' "$x" "$y" "$mode" "$result" "$error" "${search[*]}"
    done
  done
} > "$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
