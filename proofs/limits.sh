# SPDX-License-Identifier: MIT
# The time limit of every Gappa and Coq call of the proof, sourced by
# run.sh, certify.sh and summarise.sh:
#   limited FILE COMMAND...
# runs COMMAND (the call that checks FILE); past FILE's limit it stops it
# and returns 124, and over_limit FILE says so.  Each call's time goes to
# $KCOS_PROOF_TIMES (one "SECONDS FILE" a line) when that is set.
#
# A limit is about ten times the call's time on 2 cores (proofs/README.md
# has the figures), and never below 120 s: a proof that stops converging
# (Coq unfolding one term against another that differs, say) fails with
# its file's name instead of running until CI's own limit.
# KCOS_PROOF_LIMIT, in seconds, replaces every limit (run.sh --selftest).

# FILE's limit in seconds.
limit_of() {
  if [[ -n ${KCOS_PROOF_LIMIT:-} ]]; then echo "$KCOS_PROOF_LIMIT"; return; fi
  case $1 in
    # Print Assumptions of all 20 theorems: 35 to 37 s.
    summary.v) echo 360 ;;
    # Coq on a Gappa certificate: 8.7 to 14.3 s.
    rounding_*.v) echo 150 ;;
    # Every other call: at most 12 s (Gappa itself: under 1 s).
    *) echo 120 ;;
  esac
}

limited() {
  local file=$1 limit start rc=0
  shift
  limit=$(limit_of "$file")
  start=$(date +%s.%N)
  timeout -k 10 "$limit" "$@" || rc=$?
  if [[ -n ${KCOS_PROOF_TIMES:-} ]]; then
    awk -v a="$start" -v b="$(date +%s.%N)" -v f="$file" 'BEGIN { printf "%.1f %s\n", b - a, f }' >> "$KCOS_PROOF_TIMES"
  fi
  ((rc == 137)) && rc=124  # killed after ignoring the first signal
  return "$rc"
}

over_limit() { echo "$1 stopped at its time limit of $(limit_of "$1") s"; }
