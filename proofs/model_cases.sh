#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows that check_models.py stops a proof whose Gappa scripts and Coq
# model differ, naming the interval and the value (run.sh --selftest):
#   proofs/model_cases.sh COQDIR
# COQDIR as emit.sh wrote it (where the two agree).  Each case below changes
# one thing, on one side, in a copy of the files; check_models.py must
# reject every copy with exit 1 and a message that names an interval of the
# files changed and says what differs.  Prints one line per case: the
# message's first line and how the two differ.
set -euo pipefail
coq=$1
here=$(dirname "$0")
work=$coq/../model_cases
rm -rf "$work"

# C3 with its last bit flipped, as a literal in the Gappa script's p3.
c3=$(sed -n 's/^C3 = \(.*\);$/\1/p' "$coq/rounding_narrow_ne_0.g")
c3_flipped=$(python3 -c 'import struct, sys
b = struct.unpack("<q", struct.pack("<d", float.fromhex(sys.argv[1])))[0] ^ 1
print(struct.unpack("<d", struct.pack("<q", b))[0].hex())' "$c3" | sed 's/0*p/p/')

# name | files changed (in COQDIR) | sed expression | what the message must say
cases=(
  "C3's last bit flipped in p3|rounding_*.g|s/^p3 = rnd(z \* p2 + C3);/p3 = rnd(z * p2 + $c3_flipped);/|differ at p3: .*the constant $c3_flipped of the Gappa script is C3 = $c3 in the Coq model"
  "a product's factors swapped|rounding_*.g|s/^r rnd= p5 \* z;/r rnd= z * p5;/|differ at r: +Gappa: rnd\\(z \\* p5\\) +Coq: +rnd\\(p5 \\* z\\)"
  "a fused step rounded twice|rounding_*.g|s/^s = rnd(z \* r - t);/s rnd= z * r - t;/|differ at s: +Gappa: rnd\\(rnd\\(z \\* r\\) - t\\)"
  "the split term on another grid|rounding_wide_high_*.g|s/fixed<-23,dn>(quarter \* x)/fixed<-22,dn>(quarter * x)/|^rounding_wide_high_.*differ at qx: +Gappa: fixed<-22,dn>"
  "hz rounded once in the Coq model|kernel_model.v|s/let hz := rnd (rnd (half \* z) - qx) in/let hz := rnd (half * z - qx) in/|differ at hz: .* Coq: +rnd\\(half \\* z - qx\\)"
  "the exact value's split term added|rounding_*.g|s/^Mhz = 0x1p-1 \* Mz - qx;/Mhz = 0x1p-1 * Mz + qx;/|differ at M: .*where Gappa has half \\* \\(x \\* x\\) \\+ qx"
  "a tail twice as wide|rounding_fixed_*.g|s/y in \[-0x1p-54, 0x1p-54\]/y in [-0x1p-53, 0x1p-53]/|^rounding_fixed_.*differ on the range of y: +Gappa: y in \\[-0x1p-53, 0x1p-53\\]"
  "another rounding mode|rounding_*_up_*.g|s/float<ieee_64, up>/float<ieee_64, dn>/|^rounding_[a-z_]*_up_.*differ on the rounding: +Gappa: @rnd = float<53,-1074,dn>"
)

for c in "${cases[@]}"; do
  IFS='|' read -r what files expr expected <<<"$c"
  copy=$work/case
  rm -rf "$copy"
  mkdir -p "$copy"
  cp "$coq"/kernel_model.v "$coq"/constants.v "$coq"/intervals_*.v "$coq"/rounding_*.g "$copy/"
  changed=0
  for f in "$copy"/$files; do
    sed -i "$expr" "$f"
    cmp -s "$f" "$coq/$(basename "$f")" || changed=1
  done
  if ((changed == 0)); then
    echo "model_cases: \"$what\" changes nothing in $files" >&2
    exit 1
  fi
  rc=0
  python3 "$here/check_models.py" "$copy" 2> "$work/message" || rc=$?
  message=$(tr '\n' ' ' < "$work/message")
  if ((rc != 1)) || ! grep -E "^rounding_[a-z_0-9]+\.g: the Gappa script and the Coq model differ" <<<"$message" > /dev/null ||
     ! grep -E "$expected" <<<"$message" > /dev/null; then
    echo "model_cases: \"$what\": check_models.py should have failed with \"$expected\"; it gave exit $rc:" >&2
    cat "$work/message" >&2
    exit 1
  fi
  # the first line (the interval and the value), then how the two differ
  how=$(grep -E '^  (where|the constant) ' "$work/message" || grep -E '^  (Gappa|Coq): ' "$work/message")
  echo "model_cases: $what: $(head -n 1 "$work/message") $(sed 's/^ *//; s/  */ /g' <<<"$how" | paste -sd ';' - | sed 's/;/; /g')"
done
rm -rf "$work"
