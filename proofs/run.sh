#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves the kernel's error bound per piece and rounding mode, every step
# checked by Coq, and prints the bounds proved: each is the bound of a
# theorem of theorems.v, read back from Coq.
#   proofs/run.sh             the proof; compares the bounds with the
#                             committed proofs/proved_bounds.txt
#   proofs/run.sh --update    the proof, and writes proofs/proved_bounds.txt
#   proofs/run.sh --selftest  shows that a proof which no longer matches the
#                             kernel fails, and fails within its time limit
#   proofs/run.sh --cached [--selftest]
#                             the same, or the result of an earlier full run
#                             on the same inputs (see below)
# Steps: emit (emit.sh: the files to check), certify (Gappa and Coq on
# every interval, CoqInterval on every interval, then the pieces' proofs and the
# theorems), summarise (summarise.sh: the theorems' bounds and
# assumptions, the bounds file).  Every Gappa and Coq call has a time limit
# (limits.sh).  Everything it writes is under build/, except the cache.
#
# The cache: a full run (or self-test) that passes keeps what it printed
# under ${XDG_CACHE_HOME:-$HOME/.cache}/kcos/proofs/KEY, KEY a hash of
# every input (proofs/, lib/libm/src/internal/, lib/libm/include/kcos.h,
# and the versions of Gappa, Coq, Flocq, CoqInterval, Gappa's Coq library
# and the C++ compiler).  Only --cached reads it; without an entry for the
# inputs of this tree (a fresh machine, an empty cache folder, any byte
# changed) it proves in full.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=proof cached=0
for arg in "$@"; do
  case $arg in
    --update) mode=update ;;
    --selftest) mode=selftest ;;
    --cached) cached=1 ;;
    *) echo "usage: proofs/run.sh [--update | [--cached] [--selftest]]" >&2; exit 2 ;;
  esac
done
[[ $mode == update && $cached == 1 ]] && { echo "proofs/run.sh: --update proves in full" >&2; exit 2; }
scripts/setup.sh proofs
source proofs/limits.sh
source proofs/gappa.sh
jobs=$(nproc)

# Compiles OUT/coq/NAME.v, or names it and fails.
compile() {
  local coq=$1/coq name=$2 rc=0
  (cd "$coq" && limited "$name.v" coqc -q -Q . Kcos "$name.v") > "$coq/$name.coq" 2>&1 || rc=$?
  if ((rc == 124)); then
    echo "coqc: $(over_limit "$name.v")" >&2
  elif ((rc != 0)); then
    echo "coqc $name.v failed:" >&2
    head -n 30 "$coq/$name.coq" >&2
  fi
  return "$rc"
}
export -f compile limited limit_of over_limit

# Certify what emit.sh wrote into OUT: the shared files, then every interval
# in parallel (the Gappa certificates, the slowest, first), the pieces,
# the theorems.  CERTIFICATES, APPROXIMATIONS and PIECE_PROOFS are the lists to
# take (all of them for the proof).
certify() {
  local out=$1 certificates=$2 approximations=$3 piece_proofs=$4 f
  for f in constants directed_rounding kernel_model error_parts; do compile "$out" "$f" || return 1; done
  {
    sed 's|^|proofs/certify.sh '"$out/coq"' |' "$certificates"
    sed 's|^|compile '"$out"' |' "$approximations"
  } | xargs -P "$jobs" -I{} bash -c '{}' || return 1
  sed 's|^|compile '"$out"' |' "$piece_proofs" | xargs -P "$jobs" -I{} bash -c '{}' || return 1
}

# The key of the cache: a hash of every input, or nothing (and no cache)
# where the provers' versions cannot be read.
inputs_key() {
  local versions
  versions=$(dpkg-query -W -f='${Package} ${Version}\n' gappa coq libcoq-flocq libcoq-interval libcoq-gappa \
             2>/dev/null) || return 0
  {
    echo "$versions"
    "${CXX:-c++}" --version | head -n 1
    find proofs lib/libm/src/internal lib/libm/include/kcos.h -type f -print0 | LC_ALL=C sort -z |
      xargs -0 sha256sum
  } | sha256sum | cut -d' ' -f1
}
key=$(inputs_key)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kcos/proofs
entry=$cache/$key
[[ $mode == selftest ]] && entry=$cache/$key-selftest

# With --cached, what a full run printed for these inputs, if one passed.
if ((cached)) && [[ -n $key && -f $entry/summary.txt ]]; then
  echo "proofs: not run again: the result of the full run of $(cat "$entry/date") on these inputs" \
       "($entry; without --cached it runs in full)"
  cat "$entry/summary.txt"
  if [[ $mode == proof ]]; then diff -u proofs/proved_bounds.txt "$entry/proved_bounds.txt"; fi
  exit 0
fi

# Keeps FILES (the first one named summary.txt) as the entry for these
# inputs, written whole before it is seen.
remember() {
  [[ -n $key ]] || return 0
  mkdir -p "$cache"
  local new
  new=$(mktemp -d "$cache/.new.XXXXXX")
  cp "$@" "$new/"
  date -u '+%Y-%m-%d %H:%M UTC' > "$new/date"
  rm -rf "$entry"
  mv "$new" "$entry" 2>/dev/null || rm -rf "$new"  # another run got there first
}

# ---- The self-test ----
# The split term's grid of the wide-low intervals changed to 2^-25 in emit.sh,
# for Gappa and for Coq alike, while the kernel (and error_parts.v) keep
# 2^-24: each interval still proves, but the intervals no longer are the piece.
# 1. As emitted, intervals_wide_low_nearest.v must fail on its own, with the
#    line that names the mismatch, within its limit.
# 2. Without that line Coq would try to unfold one grid into the other and
#    not come back: the time limit (here 20 s) must stop it, naming the file.
# Then, on the files emitted:
# 3. A Gappa script that differs from the Coq model, in each way of
#    model_cases.sh, stops the proof before anything is proved, naming the
#    interval and the value (check_models.py).
# 4. certify.sh completes, and Coq checks, a certificate that applies
#    every theorem of directed_rounding.v, in each directed mode
#    (directed_forms.gappa.in).
# 5. Gappa gives one certificate per script: each script of the narrow
#    piece (the scripts whose certificate varied most with address-space
#    randomisation on) run three times, from two working directories and in environments of two
#    sizes, gives the same bytes, and Gappa runs with ADDR_NO_RANDOMIZE.
if [[ $mode == selftest ]]; then
  start=$SECONDS
  work=build/proofs-selftest
  rm -rf "$work"
  mkdir -p "$work/tree/lib/libm/src" "$work/tree/lib/libm/include"
  cp -r proofs "$work/tree/"
  cp -r lib/libm/src/internal "$work/tree/lib/libm/src/"
  cp lib/libm/include/kcos.h "$work/tree/lib/libm/include/"
  sed -i '/^  \[wide-low\]=/s/-24/-25/g' "$work/tree/proofs/emit.sh"
  if cmp -s proofs/emit.sh "$work/tree/proofs/emit.sh"; then
    echo "selftest: emit.sh has no wide-low grid of 2^-24 to change" >&2
    exit 1
  fi
  out=$PWD/$work/out
  (cd "$work/tree" && proofs/emit.sh "$out")
  models=$(proofs/model_cases.sh "$out/coq") || exit 1
  for m in up dn zr; do
    sed "s/@MODE@/$m/g" proofs/directed_forms.gappa.in > "$out/coq/directed_forms_$m.g"
    echo "directed_forms_$m"
  done > "$out/forms.txt"
  grep '^rounding_wide_low_ne_' "$out/certificates.txt" | cat - "$out/forms.txt" > "$out/some_certificates.txt"
  grep '^approximation_wide_low_' "$out/approximations.txt" > "$out/some_approximations.txt"
  : > "$out/no_piece_proofs.txt"
  certify "$out" "$out/some_certificates.txt" "$out/some_approximations.txt" "$out/no_piece_proofs.txt" || exit 1
  compiled="selftest: the intervals of wide-low with a split term on the wrong grid; compiled in $((SECONDS - start)) s"
  failed_in() {  # NAME EXPECTED: compile must fail, and say EXPECTED
    local t=$SECONDS rc=0
    compile "$out" "$1" 2> "$out/$1.err" || rc=$?
    if ((rc == 0)) || ! grep -q "$2" "$out/$1.err" "$out/coq/$1.coq"; then
      echo "selftest: $1.v should have failed with \"$2\"; it gave exit $rc:" >&2
      cat "$out/$1.err" >&2
      exit 1
    fi
    echo "selftest: $1.v failed after $((SECONDS - t)) s (limit $(limit_of "$1.v") s): $(grep -h "$2" "$out/$1.err" "$out/coq/$1.coq" | head -n 1)"
  }
  forms_applied() {  # each certificate of directed_forms.gappa.in applies all five theorems
    local m f
    for m in up dn zr; do
      for f in float_absolute_wide float_absolute_inv float_relative float_relative_inv rel_of_fix_float; do
        if ! grep -qF "(${f}_$m _ _ _ _ _ h0 _)" "$out/coq/directed_forms_$m.v"; then
          echo "selftest: the certificate of directed_forms_$m.g does not apply ${f}_$m" >&2
          exit 1
        fi
      done
    done
    echo "selftest: certify.sh completes, and Coq checks, the certificates of directed_forms.gappa.in rounding up, down and toward zero: each applies the five directed-rounding theorems"
  }
  one_certificate() {  # the narrow piece's scripts, three runs each
    local d=$out/determinism p i dir personality
    if [[ $gappa_layout != fixed ]]; then
      echo "selftest: not checked that Gappa gives one certificate per script: $(gappa_layout_note)"
      return 0
    fi
    personality=$("${gappa_prefix[@]}" cat /proc/self/personality)
    if (( (16#$personality & 16#0040000) == 0 )); then
      echo "selftest: Gappa would run with address-space randomisation on (personality $personality)" >&2
      exit 1
    fi
    mkdir -p "$d"
    mapfile -t scripts < <(grep '^rounding_narrow_' "$out/certificates.txt")
    for p in "${scripts[@]}"; do
      for i in 1 2 3; do
        dir=$out/coq
        ((i % 2)) || dir=/
        (cd "$dir" && padding=$(printf "%$((i * 4096))s" '') limited "$p.g" "${gappa_command[@]}" \
           < "$out/coq/$p.g" > "$d/$p.$i" 2> /dev/null) &
      done
    done
    wait
    for p in "${scripts[@]}"; do
      if [[ ! -s $d/$p.1 ]] || ! cmp -s "$d/$p.1" "$d/$p.2" || ! cmp -s "$d/$p.1" "$d/$p.3"; then
        echo "selftest: Gappa gave $p.g different certificates (or none) in three runs: $d/$p.{1,2,3}" >&2
        exit 1
      fi
    done
    echo "selftest: Gappa gave one certificate per script: ${#scripts[@]} scripts of the narrow piece, three runs each (personality $personality: ADDR_NO_RANDOMIZE)"
  }
  {
    echo "$compiled"
    failed_in intervals_wide_low_nearest "is not the grid of the intervals"
    sed -i '/is not the grid of the intervals/d' "$out/coq/intervals_wide_low_nearest.v"
    KCOS_PROOF_LIMIT=20 failed_in intervals_wide_low_nearest "stopped at its time limit"
    sed 's/^model_cases: /selftest: stopped before any proof: /' <<<"$models"
    forms_applied
    one_certificate
    echo "selftest: passed in $((SECONDS - start)) s"
  } | tee "$out/summary.txt"
  remember "$out/summary.txt"
  exit 0
fi

# ---- The proof ----
note=$(gappa_layout_note)
[[ -z $note ]] || echo "proofs: $note"
start=$SECONDS
out=build/proofs
rm -rf "$out"
mkdir -p "$out/coq"
export KCOS_PROOF_TIMES=$PWD/$out/times.txt
: > "$KCOS_PROOF_TIMES"
proofs/emit.sh "$out"
certify "$out" "$out/certificates.txt" "$out/approximations.txt" "$out/piece_proofs.txt" || exit 1
printf '%s\n' theorems figures | sed 's|^|compile '"$out"' |' | xargs -P "$jobs" -I{} bash -c '{}' || exit 1
proved=$SECONDS
update=0
[[ $mode == update ]] && update=1
proofs/summarise.sh "$out" "$update" | tee "$out/summary.txt"
echo "time: Coq $((proved - start)) s, in all $((SECONDS - start)) s, $jobs jobs (each call's: $out/times.txt)"
((update)) || remember "$out/summary.txt" "$out/proved_bounds.txt"

