#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The proof's first step: writes every file the proof checks into OUT/coq,
#   proofs/emit.sh OUT
# - constants.v and the coefficients for Gappa, from a program compiled
#   from the kernel's headers (emit_constants), with the pieces and the
#   intervals they are cut into;
# - per interval and rounding mode, a Gappa script (kernel_rounding.gappa.in
#   with the interval's heads, tail, split term, hints and goals), listed in
#   OUT/certificates.txt;
# - per interval, a Coq file that bounds the polynomial's error there with
#   CoqInterval, listed in OUT/approximations.txt;
# - per piece and mode, a Coq file (intervals_PIECE_MODE.v) that proves the
#   bound of each interval from its certificate and approximation, and that
#   the intervals cover the piece, listed in OUT/piece_proofs.txt;
# - the committed Coq files: the kernel's model, the error's parts, and the
#   theorems.
# Then check_models.py compares every Gappa script with the Coq model it
# stands for, and fails at once, naming the interval and the value, where they
# differ.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
coq=$out/coq
mkdir -p "$coq"

${CXX:-c++} -std=c++20 -Ilib/libm/src/internal -Ilib/libm/include proofs/emit_constants.cpp -o "$out/emit_constants"
"$out/emit_constants" coq > "$coq/constants.v"
coefficients=$("$out/emit_constants" gappa)
cp proofs/directed_rounding.v proofs/kernel_model.v proofs/error_parts.v proofs/theorems.v "$coq/"

# Each mode: Gappa's name, Coq's, the name in files, and in words.
modes=("ne|ToNearest|nearest|to nearest" "up|Upward|upward|upward"
       "dn|Downward|downward|downward" "zr|TowardZero|towardzero|toward zero")

# The Gappa goals (kcos_goals states them in this order, and solve_interval
# in error_parts.v takes them so): the error of every rounding but the
# last, a - d, d, the error of every rounding but the last two, hz - s,
# a - (hz - s), a - Ma (zero: a is exact) and a.
goal='a - d - M in ? /\ a - d in ? /\ d in ? /\ a - (hz - s) - M in ? /\ hz - s in ? /\ a - (hz - s) in ? /\ a - Ma in ? /\ a in ?'

# Hints that help Gappa's interval arithmetic, per piece.
#  - narrow: d = hz - s is positive, seen through z*(0.5 - r) (relative to
#    z, over many binades at once); so 1 - d stays below 1, in the binade
#    whose ulp is 2^-53;
#  - wide, qx from x: the range of hz = x^2/2 - x/4 from the one variable x
#    rather than from the independent ranges of 0.5*z and qx.
narrow_hint='hz - s -> (hz - (0x1p-1 * z - qx)) + z * (0x1p-1 - r) - qx + t - (s - (z * r - t));'
wide_hint='hz -> (hz - (0x1p-1 * z - qx)) + 0x1p-1 * (z - Mz) + x * (0x1p-1 * x - quarter) + (quarter * x - qx);'

# How each piece builds qx, for Gappa and for Coq, the grid 2^ka it lies
# on, the lemma that the kernel's split term is that, and the hint.  x/4
# to 21 significant bits is x/4 rounded down to a multiple of 2^-24 below
# 0.5 (x/4 in [2^-4, 2^-3)) and of 2^-23 from 0.5 on.
declare -A recipe=(
  [narrow]="Narrow|fixed<-23,dn>(0)|0, written as a fixed-point number so that Gappa sees 0.5*z - qx exact|round radix2 (FIX_exp (-23)) Zfloor 0|-23|split_narrow|$narrow_hint"
  [wide-low]="WideLow|fixed<-24,dn>(quarter * x)|x/4 rounded down to a multiple of 2^-24 (21 significant bits)|round radix2 (FIX_exp (-24)) Zfloor (quarter * x)|-24|split_wide_low|$wide_hint"
  [wide-high]="WideHigh|fixed<-23,dn>(quarter * x)|x/4 rounded down to a multiple of 2^-23 (21 significant bits)|round radix2 (FIX_exp (-23)) Zfloor (quarter * x)|-23|split_wide_high|$wide_hint"
  [fixed]="Fixed|fixed_split|the kernel's constant split term fixed_split (emit_constants), above the fixed-split threshold|fixed_split|-5|split_fixed|"
)

"$out/emit_constants" intervals > "$out/intervals.txt"
: > "$out/certificates.txt"
: > "$out/approximations.txt"
: > "$out/piece_proofs.txt"
while read -r piece; do
  [[ $piece == tiny ]] && continue  # no arithmetic: error_parts.v proves it whole
  [[ -n ${recipe[$piece]:-} ]] || { echo "emit: no proof recipe for piece $piece" >&2; exit 1; }
  IFS='|' read -r ctor gappa_qx why coq_qx ka split hint <<<"${recipe[$piece]}"
  id=${piece//-/_}
  mapfile -t intervals < <(awk -v b="$piece" '$1 == b' "$out/intervals.txt")
  [[ ${#intervals[@]} -gt 0 ]] || { echo "emit: piece $piece has no intervals" >&2; exit 1; }

  for p in "${intervals[@]}"; do
    read -r _ k lo hi _ e lm le hm he <<<"$p"
    cat > "$coq/approximation_${id}_$k.v" <<EOF
(* Written by proofs/emit.sh: the polynomial's error on heads $lo .. $hi. *)
From Coq Require Import Reals.
From Flocq Require Import Core.
From Interval Require Import Tactic.
Require Import Gappa.Gappa_library Kcos.constants Kcos.kernel_model Kcos.error_parts.
Open Scope R_scope.

Definition approximation : { ab : R * R | forall x,
  float2R (Float2 ($lm) ($le)) <= x <= float2R (Float2 ($hm) ($he)) -> fst ab <= polynomial x - cos x <= snd ab }.
Proof. approximation_on_interval. Defined.
EOF
    echo "approximation_${id}_$k" >> "$out/approximations.txt"
  done

  for m in "${modes[@]}"; do
    IFS='|' read -r gappa_mode mode mode_file mode_name <<<"$m"
    name=intervals_${id}_$mode_file
    {
      echo "(* Written by proofs/emit.sh: the intervals of $piece, rounding $mode_name. *)"
      echo "From Coq Require Import Reals ZArith Lia Lra."
      echo "From Flocq Require Import Core."
      echo "From Interval Require Import Tactic."
      echo "Require Import Gappa.Gappa_library Kcos.constants Kcos.kernel_model Kcos.error_parts."
      for p in "${intervals[@]}"; do
        read -r _ k _ <<<"$p"
        echo "Require Kcos.rounding_${id}_${gappa_mode}_$k Kcos.approximation_${id}_$k."
      done
      echo "Open Scope R_scope."
    } > "$coq/$name.v"
    conclusion=()
    for p in "${intervals[@]}"; do
      read -r _ k lo hi closed e lm le hm he <<<"$p"
      ymax=$((e - 54))
      cert=rounding_${id}_${gappa_mode}_$k
      approx=Kcos.approximation_${id}_$k.approximation
      sed -e "s|@LO@|$lo|g" -e "s|@HI@|$hi|g" -e "s|@YMAX@|0x1p$ymax|g" -e "s|@QX@|$gappa_qx|g" \
          -e "s|@QX_WHY@|$why|g" -e "s|@MODE@|$gappa_mode|g" -e "s|@MODE_NAME@|$mode_name|g" \
          -e "s|@GOAL@|${goal//\\/\\\\}|g" proofs/kernel_rounding.gappa.in |
        awk -v c="$coefficients" -v h="$hint" '{ if ($0 == "@COEFFICIENTS@") print c; else if ($0 == "@HINTS@") print h; else print }' \
          > "$coq/$cert.g"
      echo "$cert" >> "$out/certificates.txt"
      holds="interval_holds $mode ($ka) interval_$k (fst (proj1_sig $approx)) (snd (proj1_sig $approx)) (float2R (Float2 ($hm) ($he))) (bpow radix2 ($ymax))"
      cat >> "$coq/$name.v" <<EOF

Definition interval_$k := Enclosures Kcos.$cert.kcos_interval_1 Kcos.$cert.kcos_interval_2 Kcos.$cert.kcos_interval_3
  Kcos.$cert.kcos_interval_4 Kcos.$cert.kcos_interval_5 Kcos.$cert.kcos_interval_6 Kcos.$cert.kcos_interval_8.

Lemma holds_$k : forall x y, binary64 x -> binary64 y ->
  float2R (Float2 ($lm) ($le)) <= x <= float2R (Float2 ($hm) ($he)) -> Rabs y <= bpow radix2 ($ymax) ->
  $holds
    (rounded (rnd_of $mode) (before_last (rounded (rnd_of $mode)) ($coq_qx) x y) - cos (x + y)).
Proof. solve_interval Kcos.$cert.kcos_goals (proj2_sig $approx). Qed.
EOF
      conclusion+=("$holds (kernel $mode x y - cos (x + y))")
    done
    # The intervals cover the piece: x is cut at each interval's upper end.
    {
      echo
      echo "Lemma intervals : forall x y, binary64 x -> binary64 y -> 0 <= x -> in_piece $ctor x ->"
      echo "  Rabs y <= ulp radix2 fexp x / 2 ->"
      printf '  %s' "${conclusion[0]}"
      for c in "${conclusion[@]:1}"; do printf ' \\/\n  %s' "$c"; done
      echo "."
      echo "Proof."
      echo "  intros x y Fx Fy H0 Hb Hy. simpl in Hb. pose proof constants_order as Ho."
      echo "  rewrite (kernel_below_tiny $mode x y H0) by lra. rewrite ($split x) by lra."
      # The split term the kernel takes must be, to the letter, the one the
      # intervals were proved for: Coq would otherwise try to convert one into
      # the other, which need not end when they differ.
      echo "  lazymatch goal with |- context [before_last _ ($coq_qx) x y] => idtac | _ => fail 0 \"$split gives a split term that is not the grid of the intervals, $coq_qx\" end."
      echo "  unfold tiny_below, narrow_below, wide_high_from, fixed_from, pi4 in Hb. destruct Hb as [L Hend]."
      n=${#intervals[@]}
      for ((i = 0; i < n; ++i)); do
        read -r _ k lo hi closed e lm le hm he <<<"${intervals[i]}"
        range="float2R (Float2 ($hm) ($he))"
        if ((i + 1 < n)); then
          echo "  destruct (Rlt_le_dec x ($range)) as [U|L']; [left|right]."
          echo "  { apply holds_$k; [exact Fx|exact Fy|split; [exact L|apply Rlt_le; exact U]|]."
          echo "    apply (tail_below x y ($range) ($e)); [lia|numeric|exact U|apply le_bpow_of_fle2; vm_compute; reflexivity|exact Hy]. }"
          echo "  clear L; rename L' into L."
        elif ((closed)); then
          echo "  apply holds_$k; [exact Fx|exact Fy|split; [exact L|exact Hend]|]."
          echo "  apply (tail_below_closed x y ($range) ($e)); [lia|numeric|exact Hend|apply lt_bpow_of_flt2; vm_compute; reflexivity|exact Hy]."
        else
          echo "  apply holds_$k; [exact Fx|exact Fy|split; [exact L|apply Rlt_le; exact Hend]|]."
          echo "  apply (tail_below x y ($range) ($e)); [lia|numeric|exact Hend|apply le_bpow_of_fle2; vm_compute; reflexivity|exact Hy]."
        fi
      done
      echo "Qed."
    } >> "$coq/$name.v"
    echo "$name" >> "$out/piece_proofs.txt"
  done
done < <("$out/emit_constants" pieces)

# For the record: each interval's error, in ulps (summarise.sh prints each
# piece's worst interval beside the theorem's bound).
{
  echo "(* Written by proofs/emit.sh: every interval's error, printed. *)"
  echo "From Coq Require Import Reals. From Flocq Require Import Core. From Interval Require Import Tactic."
  echo "Require Import Gappa.Gappa_library Kcos.constants Kcos.kernel_model Kcos.error_parts."
  sed 's/^\(.*\)$/Require Kcos.\1./' "$out/piece_proofs.txt"
  echo "Goal True."
  while read -r name; do
    grep -o '^Lemma holds_[0-9]*' "$coq/$name.v" | sed "s/^Lemma holds_\([0-9]*\)$/figures ${name#intervals_}_\1 Kcos.$name.holds_\1./"
  done < "$out/piece_proofs.txt"
  echo "exact I. Qed."
} > "$coq/figures.v"

# Every Gappa script must bound what the Coq model computes: the same
# operations, roundings and constants, on the ranges its lemma takes.
python3 proofs/check_models.py "$coq"
