#!/usr/bin/env bash
# Proves the kernel's error bound: Gappa bounds the rounding error of each
# branch's evaluation, Sollya the polynomial's error and the neglected tail
# terms, and Sollya adds them up in ulps.  Exits non-zero unless every
# branch is below one ulp.
#   proofs/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
KCOS_SETUP_PROOFS=1 scripts/setup.sh
out=build/proofs
mkdir -p "$out"

# The coefficients, printed by a program compiled from the kernel's header.
${CXX:-c++} -std=c++20 -Ilib/libm/src -Ilib/libm/include proofs/emit_constants.cpp -o "$out/emit_constants"
"$out/emit_constants" gappa > "$out/coefficients.gappa"
"$out/emit_constants" sollya > "$out/coefficients.sollya"

# Where Gappa splits the heads: interval arithmetic loses the correlation
# between 0.5*z and z*r, so small heads need one piece per binade (there
# 0.5*z - s must be seen to be positive, keeping a - d below 1, in the
# binade whose ulp is 2^-53).
narrow_split=$(
  for k in $(seq 26 -1 3); do printf '0x1p-%d, ' "$k"; done
  awk 'BEGIN { for (i = 1; i < 16; ++i) printf "%.12f%s", 0.125 + i * (0.3 - 0.125) / 16, (i < 15 ? ", " : "") }'
)

# Each branch: name, lowest and highest head, largest tail (half an ulp of
# the interval's top binade), qx, why qx is that, and Gappa's split (a count
# of equal pieces, or a list of points).
#  - narrow: 2^-27 <= x < 0x1.33333p-2 (ix < 0x3FD33333);
#  - wide, x < 0.5: qx is x/4 truncated to 21 significant bits, and x/4 is
#    in [2^-4, 2^-3), so qx = x/4 rounded down to a multiple of 2^-24;
#  - wide, x >= 0.5 up to high word 0x3FE90000: likewise with 2^-23;
#  - qx = 0.28125 from high word 0x3FE90001 to pi/4 rounded up.
branches=(
  "narrow|0x1p-27|0x1.33332fffffffffp-2|0x1p-55|0|narrow range: the formula with qx = 0|($narrow_split)"
  "wide_low|0x1.33333p-2|0x1.fffffffffffffp-2|0x1p-55|fixed<-24,dn>(0.25 * x)|qx = x/4 rounded down to a multiple of 2^-24 (21 significant bits)|64"
  "wide_high|0x1p-1|0x1.90000fffffffffp-1|0x1p-54|fixed<-23,dn>(0.25 * x)|qx = x/4 rounded down to a multiple of 2^-23 (21 significant bits)|128"
  "fixed|0x1.90001p-1|0x1.921fb54442d19p-1|0x1p-54|0.28125|qx = 0.28125 above high word 0x3FE90000|32"
)

bounds="$out/bounds.sollya"
{
  cat "$out/coefficients.sollya"
  echo "branch_tiny_hi = 2^-27;"
} > "$bounds"

coefficients=$(cat "$out/coefficients.gappa")
for b in "${branches[@]}"; do
  IFS='|' read -r name lo hi ymax qx why split <<<"$b"
  script="$out/$name.g"
  sed -e "s|@LO@|$lo|g" -e "s|@HI@|$hi|g" -e "s|@YMAX@|$ymax|g" -e "s|@QX@|$qx|g" \
      -e "s|@QX_WHY@|$why|g" -e "s|@SPLIT@|$split|g" proofs/kernel_rounding.gappa.in |
    awk -v c="$coefficients" '{ if ($0 == "@COEFFICIENTS@") print c; else print }' > "$script"
  result=$(gappa "$script" 2>&1) || { echo "$result"; echo "gappa failed on $name" >&2; exit 1; }
  # "res - M in [-m1b-e1 {...}, m2be2 {...}]": take the larger magnitude.
  line=$(grep -E '^ *res - M in' <<<"$result")
  exact_a=$(grep -E '^ *a - Ma in' <<<"$result")
  read -r lo_m lo_e hi_m hi_e < <(sed -E 's/.*\[(-?[0-9]+)b(-?[0-9]+) \{[^}]*\}, (-?[0-9]+)b(-?[0-9]+) .*/\1 \2 \3 \4/' <<<"$line")
  echo "gappa $name: $(sed -E 's/^ *//' <<<"$line")"
  echo "gappa $name: $(sed -E 's/^ *//' <<<"$exact_a")"
  {
    echo "lo_$name = $lo; hi_$name = $hi; ymax_$name = $ymax;"
    echo "R_$name = max(abs($lo_m * 2^($lo_e)), abs($hi_m * 2^($hi_e)));"
  } >> "$bounds"
done

# Sollya reports a failed step as a warning and goes on: any warning, a
# missing branch or a bound of one ulp or more fails the proof.
cat "$bounds" proofs/approximation.sollya | sollya > "$out/report.txt" 2>&1 || true
# Bounds in ulps of cos(x + y), rounded up to 4 decimals for display.
awk 'function up(v) { return sprintf("%.4f", int(v * 10000 + 0.9999999) / 10000) }
     /^bound / { printf "%-26s approximation %s + rounding %s + tail %s = %s ulp\n", $2, up($3), up($4), up($5), up($6) }
     /^largest / { printf "largest bound over the contract: %s ulp\n", up($2) }
     /^polynomial / { printf "|P(x) - cos x| over 0 <= x <= pi/4: %s ulp (2^%s)\n", up($2), $3 }
     /^(PROVED|NOT)/ || /[Ww]arning|[Ee]rror/ { print }' "$out/report.txt"
if grep -qiE 'warning|error' "$out/report.txt" || [[ $(grep -c '^bound ' "$out/report.txt") -ne 5 ]] ||
   ! grep -q '^PROVED' "$out/report.txt"; then
  echo "proof failed" >&2
  exit 1
fi
