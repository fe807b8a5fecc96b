#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves the kernel's error bound in each rounding mode: Gappa bounds the
# rounding error of each piece of each branch and writes a proof, which Coq
# checks; Sollya bounds the polynomial's error and the neglected tail terms
# and adds everything up in ulps.  Exits non-zero if a certificate does not
# check or a bound to nearest reaches one ulp.
#   proofs/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh proofs
start=$SECONDS
out=build/proofs
rm -rf "$out"
mkdir -p "$out/coq"
jobs=$(nproc)

# The coefficients and the branch limits, printed by a program compiled
# from the kernel's header.
${CXX:-c++} -std=c++20 -Ilib/libm/src/internal -Isupport/plain proofs/emit_constants.cpp -o "$out/emit_constants"
"$out/emit_constants" gappa > "$out/coefficients.gappa"
"$out/emit_constants" sollya > "$out/coefficients.sollya"

# The directed-rounding error theorems the certificates of those modes use.
cp proofs/directed_rounding.v "$out/coq/"
(cd "$out/coq" && coqc -q -Q . Kcos directed_rounding.v)

modes=("ne|to nearest" "up|upward" "dn|downward" "zr|toward zero")

# Hints that help Gappa's interval arithmetic, per branch.
#  - narrow: d = hz - s is positive, seen through z*(0.5 - r) (relative to
#    z, over many binades at once); so 1 - d stays below 1, in the binade
#    whose ulp is 2^-53;
#  - wide, qx from x: the range of hz = x^2/2 - x/4 from the one variable x
#    rather than from the independent ranges of 0.5*z and qx.
narrow_hint='hz - s -> (hz - (0.5 * z - qx)) + z * (0.5 - r) - qx + t - (s - (z * r - t));'
wide_hint='hz -> (hz - (0.5 * z - qx)) + 0.5 * (z - Mz) + x * (0.5 * x - 0.25) + (0.25 * x - qx);'

# Each branch: name, qx, why qx is that, hint, and the heads where a new
# piece starts (the branch's limits come from the kernel's thresholds:
# emit_constants).  The cuts keep each intermediate value of a piece within
# one binade where it matters, and the pieces where the error is largest
# short: a piece's bound is the worst case over all its heads at once.
#  - narrow: 2^-27 <= x < 0x1.33333p-2 (ix < 0x3FD33333), qx = 0;
#  - wide, x < 0.5: qx is x/4 truncated to 21 significant bits, and x/4 is
#    in [2^-4, 2^-3), so qx = x/4 rounded down to a multiple of 2^-24;
#  - wide, x >= 0.5 up to high word 0x3FE90000: likewise with 2^-23;
#  - qx = 0.28125 from high word 0x3FE90001 to pi/4 rounded.
branches=(
  "narrow|fixed<-23,dn>(0)|0 in the narrow range, written as a fixed-point number so that Gappa sees 0.5*z - qx exact|$narrow_hint|0x1p-2"
  "wide-low|fixed<-24,dn>(0.25 * x)|qx = x/4 rounded down to a multiple of 2^-24 (21 significant bits)|$wide_hint|0x1.6a09e667f3bcdp-2 0x1.9p-2 0x1.cp-2 0x1.dp-2 0x1.ep-2"
  "wide-high|fixed<-23,dn>(0.25 * x)|qx = x/4 rounded down to a multiple of 2^-23 (21 significant bits)|$wide_hint|0x1.6a09e667f3bcdp-1 0x1.8p-1 0x1.8dp-1"
  "fixed|0.28125|qx = 0.28125 above high word 0x3FE90000||"
)

# One Gappa script per mode and piece; the pieces' list for Sollya.  Files
# and Sollya names write a branch's name with _ for - (Coq module names).
coefficients=$(cat "$out/coefficients.gappa")
: > "$out/pieces.txt"
scripts=()
for m in "${modes[@]}"; do
  IFS='|' read -r mode mode_name <<<"$m"
  mkdir -p "$out/$mode"
  for b in "${branches[@]}"; do
    IFS='|' read -r name qx why hint splits <<<"$b"
    # shellcheck disable=SC2086  # the cuts are separate arguments
    "$out/emit_constants" pieces "$name" $splits > "$out/$name.heads"
    k=0
    while read -r lo hi ymax; do
      script="$out/$mode/${name//-/_}_$k.g"
      sed -e "s|@LO@|$lo|g" -e "s|@HI@|$hi|g" -e "s|@YMAX@|$ymax|g" -e "s|@QX@|$qx|g" \
          -e "s|@QX_WHY@|$why|g" -e "s|@MODE@|$mode|g" -e "s|@MODE_NAME@|$mode_name|g" \
          proofs/kernel_rounding.gappa.in |
        awk -v c="$coefficients" -v h="$hint" '{ if ($0 == "@COEFFICIENTS@") print c; else if ($0 == "@HINTS@") print h; else print }' > "$script"
      scripts+=("$script")
      [[ $mode == ne ]] && echo "$name $k $lo $hi $ymax" >> "$out/pieces.txt"
      k=$((k + 1))
    done < "$out/$name.heads"
  done
done

# Gappa and Coq, one piece per job on every core; the certificates to
# nearest are the slowest, and come first.
printf '%s\n' "${scripts[@]}" | xargs -P "$jobs" -I{} proofs/certify.sh {} "$out/coq" || true
checked=$(find "$out" -name '*.bound' | wc -l)
proved=$SECONDS

# Sollya: approximation and tail per piece, then every piece's total per mode.
bounds="$out/bounds.sollya"
{
  cat "$out/coefficients.sollya" proofs/approximation.sollya
  read -r _ tiny_hi tiny_ymax < <("$out/emit_constants" pieces tiny)
  read -r _ pi4 _ < <("$out/emit_constants" pieces fixed | tail -n 1)
  echo "polynomial($pi4);"
  while read -r name k lo hi ymax; do
    id=${name//-/_}_$k
    echo "A_$id = approximation($lo, $hi); T_$id = tail_terms($hi, $ymax);"
  done < "$out/pieces.txt"
  for m in "${modes[@]}"; do
    mode=${m%%|*}
    echo "tiny(\"$mode\", $tiny_hi, $tiny_ymax);"
    while read -r name k lo hi ymax; do
      id=${name//-/_}_$k
      f="$out/$mode/$id.bound"
      [[ -f $f ]] || continue
      read -r m1 e1 m2 e2 < "$f"
      echo "piece(\"$mode\", \"$name\", \"$lo\", \"$hi\", A_$id, max(abs($m1 * 2^($e1)), abs($m2 * 2^($e2))), T_$id);"
    done < "$out/pieces.txt"
  done
  echo "quit;"
} > "$bounds"
sollya < "$bounds" > "$out/report.txt" 2>&1 || true

# Per mode: each branch's worst piece, then the largest bound.
awk -v names="$(printf '%s;' "${modes[@]}")" -v branches="$("$out/emit_constants" branches | tr '\n' ' ')" '
  function up(v) { return sprintf("%.4f", int(v * 10000 + 0.9999999) / 10000) }
  BEGIN {
    n = split(names, ms, ";")
    for (i = 1; i < n; ++i) { split(ms[i], p, "|"); order[i] = p[1]; title[p[1]] = p[2] }
    nb = split(branches, br, " ")
  }
  /^polynomial / { printf "|P(x) - cos x| over 0 <= x <= pi/4: %s ulp (2^%s)\n", up($2), $3 }
  /^bound / {
    k = $2 SUBSEP $3
    if (!(k in worst) || $9 > worst[k]) { worst[k] = $9; line[k] = $0 }
    if (!($2 in top) || $9 > top[$2]) top[$2] = $9
  }
  /[Ww]arning|[Ee]rror/ { print }
  END {
    for (i = 1; i < n; ++i) {
      m = order[i]
      print title[m] ":"
      for (j = 1; j <= nb; ++j) {
        k = m SUBSEP br[j]
        if (!(k in line)) { print "  " br[j] ": no bound"; continue }
        split(line[k], f, " ")
        printf "  %-10s %-44s approximation %s + rounding %s + tail %s = %s ulp\n", br[j],
               (br[j] == "tiny" ? "x < 2^-27" : f[4] " .. " f[5]), up(f[6]), up(f[7]), up(f[8]), up(f[9])
      }
      printf "largest bound over the contract, %s: %s ulp\n", title[m], up(top[m])
    }
  }' "$out/report.txt" | tee "$out/summary.txt"

# How the worst piece to nearest splits up (Gappa again, with the terms of
# the rounding bound as goals; for the record, not part of the proof).
worst=$(awk '/^bound ne / && $3 != "tiny" && $9 > w { w = $9; p = $3 " " $4 } END { print p }' "$out/report.txt")
if [[ -n $worst ]]; then
  read -r name lo <<<"$worst"
  k=$(awk -v n="$name" -v l="$lo" '$1 == n && $3 == l { print $2 }' "$out/pieces.txt")
  sed -e 's/-> res - M in ? }/-> res - M in ? \/\\ res - (a - d) in ? \/\\ d - (hz - s) in ? \/\\ (z - Mz) * (0.5 - G) in ? \/\\ s - S in ? }/' \
    "$out/ne/${name//-/_}_$k.g" > "$out/decomposition.g"
  gappa -Echange-threshold=0 "$out/decomposition.g" 2>&1 |
    awk -v w="$name $lo" '
      function mag(s) { split(s, a, "b"); v = a[1] * 2 ^ (a[2] + 53); return v < 0 ? -v : v }
      /in \[/ {
        t = $0; sub(/^ */, "", t); sub(/ in \[.*/, "", t)
        r = $0; sub(/.* in \[/, "", r); sub(/ \{[^}]*\}, /, " ", r); sub(/ \{.*/, "", r)
        split(r, b, " "); m = mag(b[1]); if (mag(b[2]) > m) m = mag(b[2]); val[t] = m
      }
      END {
        printf "worst piece to nearest, %s: final rounding %.4f + d = hz - s %.4f + z = x*x %.4f + s, r and p %.4f (of rounding %.4f)\n", w,
          val["res - (a - d)"], val["d - (hz - s)"], val["(z - w) * (5e-1 - G)"] + val["(z - Mz) * (5e-1 - G)"], val["s - S"], val["res - M"]
      }'
fi

total=${#scripts[@]}
if [[ $checked -eq $total ]]; then
  echo "coq: $checked certificates checked"
else
  echo "coq: $((total - checked)) of $total certificates failed" >&2
fi
echo "time: Gappa and Coq $((proved - start)) s, in all $((SECONDS - start)) s, $jobs jobs"

pieces=$(wc -l < "$out/pieces.txt")
if [[ $checked -ne $total ]] || grep -qiE 'warning|error' "$out/report.txt" ||
   [[ $(grep -c '^bound ' "$out/report.txt") -ne $(( (pieces + 1) * ${#modes[@]} )) ]] ||
   ! awk '/^bound ne / && $9 >= 1 { bad = 1 } END { exit bad }' "$out/report.txt"; then
  echo "proof failed" >&2
  exit 1
fi
