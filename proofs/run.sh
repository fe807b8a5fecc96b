#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves the kernel's error bound per branch and rounding mode, every step
# checked by Coq, and prints the bounds proved: each is the literal of a
# theorem of theorems.v that Coq has checked.
#   proofs/run.sh            the proof; compares the bounds with the
#                            committed proofs/proved_bounds.txt
#   proofs/run.sh --update   the proof, and writes proofs/proved_bounds.txt
# Steps: emit (emit.sh: the files to check), certify (Gappa and Coq on
# every piece, CoqInterval on every piece, then the branches and the
# theorems), summarise (summarise.sh: the theorems' statements and
# assumptions, the bounds file).  Everything it writes is under
# build/proofs/.
set -euo pipefail
cd "$(dirname "$0")/.."
update=0
[[ ${1:-} == --update ]] && update=1
scripts/setup.sh proofs
start=$SECONDS
out=build/proofs
coq=$out/coq
rm -rf "$out"
mkdir -p "$coq"
jobs=$(nproc)

# Emit.
proofs/emit.sh "$out"

# Certify: the shared files, then every piece in parallel (the Gappa
# certificates, the slowest, first), the branches, the theorems.
compile() { (cd "$coq" && coqc -q -Q . Kcos "$1.v") > "$coq/$1.coq" 2>&1 || { echo "coqc $1.v failed:" >&2; head -n 30 "$coq/$1.coq" >&2; return 1; }; }
export -f compile
export coq
for f in constants directed_rounding kernel_model error_parts; do compile "$f"; done
{
  sed 's|^|proofs/certify.sh '"$coq"' |' "$out/certificates.txt"
  sed 's|^|compile |' "$out/approximations.txt"
} | xargs -P "$jobs" -I{} bash -c '{}'
xargs -P "$jobs" -I{} bash -c 'compile {}' < "$out/branches.txt"
printf '%s\n' theorems figures | xargs -P "$jobs" -I{} bash -c 'compile {}'
proved=$SECONDS

# Summarise.
proofs/summarise.sh "$out" "$update"
echo "time: Coq $((proved - start)) s, in all $((SECONDS - start)) s, $jobs jobs"
