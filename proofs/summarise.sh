#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The proof's last step: reads back from Coq the bound of each checked
# theorem of theorems.v (one per piece and rounding mode) and what it
# rests on, and prints the bounds proved.
#   proofs/summarise.sh OUT UPDATE
# Writes OUT/proved_bounds.txt (piece, mode, bound: the literal B of the
# theorem's type, error_within MODE PIECE B).  Fails if a theorem is
# missing or is not that instance of Kcos.kernel_model.error_within for
# its piece and mode, if one rests on an axiom outside
# proofs/allowed_axioms.txt, or if the bounds differ from the
# committed proofs/proved_bounds.txt; with UPDATE=1 writes that file
# instead of comparing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
update=${2:-0}
coq=$out/coq
here=proofs
source "$here/limits.sh"

# Each theorem, by its full name, must have the type
# Kcos.kernel_model.error_within MODE PIECE B for its own mode and piece
# (the constructors, fully qualified too); Coq matches it against that
# type and prints B.  Then the axioms of all of them at once (one traversal
# of what they share: far faster than one Print Assumptions each).
declare -A mode_ctor=([nearest]=ToNearest [upward]=Upward [downward]=Downward [towardzero]=TowardZero)
declare -A piece_ctor=([tiny]=Tiny [narrow]=Narrow [wide-low]=WideLow [wide-high]=WideHigh [fixed]=Fixed)
model=Kcos.kernel_model
names=()
{
  echo "From Coq Require Import Reals."
  echo "Require Kcos.kernel_model Kcos.theorems."
  echo "Open Scope R_scope."
  echo "Goal True."
  while read -r piece; do
    [[ -n ${piece_ctor[$piece]:-} ]] || { echo "summarise: no theorem for piece $piece" >&2; exit 1; }
    for mode in nearest upward downward towardzero; do
      t=Kcos.theorems.${piece//-/_}_$mode
      names+=("$t")
      echo "  lazymatch type of $t with"
      echo "  | $model.error_within $model.${mode_ctor[$mode]} $model.${piece_ctor[$piece]} ?B =>"
      echo "      idtac \"bound $piece $mode\" B"
      echo "  | ?S => fail 0 \"$t is not $model.error_within $model.${mode_ctor[$mode]} $model.${piece_ctor[$piece]} B but\" S"
      echo "  end."
    done
  done < <("$out/emit_constants" pieces)
  echo "Abort."
  echo "Definition every_theorem := ($(IFS=,; echo "${names[*]}"))."
  echo "Print Assumptions every_theorem."
} > "$coq/summary.v"
rc=0
(cd "$coq" && limited summary.v coqc -q -Q . Kcos summary.v) > "$out/summary.coq" 2>&1 || rc=$?
if ((rc == 124)); then
  echo "summarise: coqc $(over_limit summary.v)" >&2
  exit 1
elif ((rc != 0)); then
  echo "summarise: coqc summary.v failed:" >&2
  head -n 20 "$out/summary.coq" >&2
  exit 1
fi
awk -v count="${#names[@]}" -f "$here/theorem_bounds.awk" "$out/summary.coq" > "$out/theorems.txt"

# Only the axioms of allowed_axioms.txt.
axioms=$(awk '$1 == "axiom" { print $2 }' "$out/theorems.txt" | sort -u)
unexpected=$(grep -vxF -f <(grep -v '^#' "$here/allowed_axioms.txt") <<<"$axioms" || true)
if [[ -n $unexpected ]]; then
  echo "summarise: the theorems rest on axioms outside proofs/allowed_axioms.txt:" >&2
  echo "$unexpected" >&2
  exit 1
fi

{
  echo "# SPDX-License-Identifier: MIT"
  echo "# The kernel's error bounds proved by proofs/run.sh, in ulps of cos(x + y):"
  echo "# piece, rounding mode, bound (the literal of the Coq theorem checked,"
  echo "# proofs/theorems.v).  Written by proofs/run.sh --update."
  awk '$1 != "axiom"' "$out/theorems.txt"
} > "$out/proved_bounds.txt"

# Beside each bound, the error of the piece's worst interval (figures.v).
awk -f "$here/interval_figures.awk" "$coq/figures.coq" > "$out/figures.txt"
printf '%-10s %-10s %-8s %s\n' piece mode proved "worst interval: its error (ulps)"
while read -r piece mode bound; do
  [[ $piece == \#* ]] && continue
  read -r _ k lo hi < <(awk -v n="${piece//-/_}_$mode" '$1 == n' "$out/figures.txt") || true
  printf '%-10s %-10s %-8s %s\n' "$piece" "$mode" "$bound" "${k:+interval $k [$lo, $hi]}"
  k=
done < "$out/proved_bounds.txt"
echo "axioms: $(wc -l <<<"$axioms") (proofs/allowed_axioms.txt): $(grep -c '^Classical\|^Functional' <<<"$axioms") of Coq's classical reals, the others CoqInterval's primitive integers and floats"
if [[ $update == 1 ]]; then
  cp "$out/proved_bounds.txt" "$here/proved_bounds.txt"
  echo "wrote $here/proved_bounds.txt"
elif ! diff -u "$here/proved_bounds.txt" "$out/proved_bounds.txt"; then
  echo "summarise: the bounds proved differ from proofs/proved_bounds.txt (above); proofs/run.sh --update writes them" >&2
  exit 1
fi
