#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves one Gappa script and has Coq check the proof:
#   proofs/certify.sh PIECE.g COQLIB
# Gappa writes its certificate PIECE.v; it is completed here (the rewriting
# hints' equalities proved by `ring`, the directed-rounding theorems Gappa's
# library lacks taken from COQLIB's Kcos.directed_rounding), checked with
# coqc, and its axioms listed.  On success PIECE.bound holds the proved
# interval of res - M as "m1 e1 m2 e2" ([m1*2^e1, m2*2^e2]), read from the
# checked certificate.  Exits non-zero, naming the piece, on any failure.
set -euo pipefail
g=$1
lib=$2
base=${g%.g}
fail() { echo "proof of $base failed: $*" >&2; exit 1; }

gappa -Echange-threshold=0 -Bcoq "$g" > "$base.raw.v" 2> "$base.gappa" ||
  fail "gappa: $(tail -n 3 "$base.gappa")"

# The hints, stated by Gappa as hypotheses, become lemmas proved by ring;
# the directed-rounding error theorems get their arguments: each is used
# in a lemma whose one hypothesis is h0.
sed -e 's/^Require Import Gappa\.Gappa_library\./Require Import Reals Gappa.Gappa_library Kcos.directed_rounding./' \
    -e 's/^Hypothesis \(a[0-9]*\) : \(.*\)\.$/Lemma \1 : \2. Proof. ring. Qed./' \
    -e 's/refine (UNKNOWN_\(float_absolute_wide_\(up\|dn\|zr\)\|rel_of_fix_float_\(up\|dn\|zr\)\)) ; finalize\./refine (\1 _ _ _ _ _ h0 _) ; finalize./' \
    "$base.raw.v" > "$base.v"
echo 'Print Assumptions l1.' >> "$base.v"
rm "$base.raw.v"
grep -q '^Lemma l1 : s1 -> False\.$' "$base.v" || fail "the certificate has no main lemma l1"
if grep -nE '\b(Hypothesis|Axiom|Parameter|Conjecture|Admitted|admit)\b|UNKNOWN_' "$base.v" >&2; then
  fail "the certificate assumes what it does not prove (above)"
fi

coqc -q -Q "$lib" Kcos "$base.v" > "$base.coq" 2>&1 || fail "coqc: $(head -n 20 "$base.coq")"
# Only the axioms of Coq's classical real numbers may remain.
unexpected=$(awk '/^Axioms:/ { on = 1; next } on && /^[^ ]/ { print $1 }' "$base.coq" |
  grep -vxE 'ClassicalDedekindReals\.sig_not_dec|ClassicalDedekindReals\.sig_forall_dec|FunctionalExtensionality\.functional_extensionality_dep|Classical_Prop\.classic' || true)
[[ -z "$unexpected" ]] || fail "unexpected axioms: $unexpected"
grep -q '^Axioms:' "$base.coq" || grep -q 'Closed under the global context' "$base.coq" ||
  fail "coqc did not list the assumptions"

# The goal is the BND of res - M whose negation s1 refutes.
awk '
  /^Definition f[0-9]+ := Float2 / { gsub(/[().]/, ""); f[$2] = $5 " " $6 }
  /^Definition i[0-9]+ := makepairF / { sub(/\.$/, "", $6); lo[$2] = $5; hi[$2] = $6 }
  /^Notation p[0-9]+ := \(BND r[0-9]+ i[0-9]+\)\. \(\* BND\(res - M, / && !done {
    i = $6; sub(/\).*/, "", i); print f[lo[i]], f[hi[i]]; done = 1 }
' "$base.v" > "$base.bound"
[[ $(wc -w < "$base.bound") -eq 4 ]] || fail "no bound of res - M in the certificate"
