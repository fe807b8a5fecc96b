#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves one Gappa script and has Coq check the proof:
#   proofs/certify.sh COQDIR NAME
# reads COQDIR/NAME.g; Gappa writes its certificate, which is completed here
# (the rewriting hints' equalities proved by `ring`, the directed-rounding
# theorems Gappa's library lacks taken from Kcos.directed_rounding, and the
# lemma kcos_goals that states the script's goals, see
# certificate_goals.awk) into COQDIR/NAME.v and compiled as Kcos.NAME.
# Exits non-zero, naming the interval, on any failure, and when Gappa or Coq
# takes longer than its limit (limits.sh).  Gappa runs as gappa.sh says, so
# that the same script gives the same certificate.
set -euo pipefail
dir=$1
name=$2
here=$(dirname "$0")
base=$dir/$name
source "$here/limits.sh"
source "$here/gappa.sh"
fail() { echo "proof of $name failed: $*" >&2; exit 1; }

rc=0
limited "$name.g" "${gappa_command[@]}" < "$base.g" > "$base.raw.v" 2> "$base.gappa" || rc=$?
((rc != 124)) || fail "$(over_limit "$name.g")"
((rc == 0)) || fail "gappa: $(tail -n 3 "$base.gappa")"

# The hints, stated by Gappa as hypotheses, become lemmas proved by ring.
# Gappa names the theorems its Coq library lacks UNKNOWN_NAME: for the
# directed roundings of a float (M = up, dn, zr) those are the error bounds
# from the value or from its rounding, absolute (float_absolute_wide_M,
# float_absolute_inv_M) or relative (float_relative_M, float_relative_inv_M,
# rel_of_fix_float_M), all proved in directed_rounding.v; each is used in a
# lemma whose one hypothesis is h0, and gets its arguments here.
forms='float_absolute_wide\|float_absolute_inv\|float_relative\|float_relative_inv\|rel_of_fix_float'
sed -e 's/^Require Import Gappa\.Gappa_library\./Require Import Reals Gappa.Gappa_library Kcos.directed_rounding./' \
    -e 's/^Hypothesis \(a[0-9]*\) : \(.*\)\.$/Lemma \1 : \2. Proof. ring. Qed./' \
    -e 's/refine (UNKNOWN_\(\('"$forms"'\)_\(up\|dn\|zr\)\)) ; finalize\./refine (\1 _ _ _ _ _ h0 _) ; finalize./' \
    "$base.raw.v" | awk -f "$here/certificate_goals.awk" > "$base.v" || fail "the certificate has no goals to state"
rm "$base.raw.v"
unknown=$(grep -o 'UNKNOWN_[A-Za-z0-9_]*' "$base.v" | sort -u | sed 's/^UNKNOWN_//' | paste -sd ' ' -) || true
[[ -z $unknown ]] ||
  fail "the certificate applies $unknown, which neither Gappa's Coq library nor directed_rounding.v proves"
if grep -nE '\b(Hypothesis|Axiom|Parameter|Conjecture|Admitted|admit)\b' "$base.v" >&2; then
  fail "the certificate assumes what it does not prove (above)"
fi
(cd "$dir" && limited "$name.v" coqc -q -Q . Kcos "$name.v") > "$base.coq" 2>&1 || rc=$?
((rc != 124)) || fail "$(over_limit "$name.v")"
((rc == 0)) || fail "coqc: $(head -n 20 "$base.coq")"
