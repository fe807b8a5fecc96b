# SPDX-License-Identifier: MIT
# Reads coqc's output for "Check T. Print Assumptions T." of each theorem
# of `theorems`, a list of "T=BRANCH/MODE/MODE'/BRANCH'" (the branch and
# mode by their command-line names, then the Coq constructors T's statement
# must name), and prints
#   BRANCH MODE B
# per theorem, B the literal of its statement error_within MODE' BRANCH' B,
# and
#   axiom NAME
# for every axiom a theorem rests on.
BEGIN {
  n = split(theorems, list, " ")
  for (i = 1; i <= n; ++i) {
    split(list[i], kv, "="); split(kv[2], f, "/")
    wanted[kv[1]] = 1; label[kv[1]] = f[1] " " f[2]; expect[kv[1]] = f[3] "/" f[4]
  }
}
function finish() {
  if (cur == "") return
  if (stmt == "") { print "theorem_bounds: no statement for " cur > "/dev/stderr"; bad = 1; return }
  split(stmt, f, " ")
  if (f[1] != "error_within" || f[2] "/" f[3] != expect[cur] || f[4] !~ /^[0-9]+\.[0-9]+$/) {
    print "theorem_bounds: " cur " states " stmt > "/dev/stderr"; bad = 1; return
  }
  seen[cur] = 1
  print label[cur], f[4]
}
$0 in wanted { finish(); cur = $0; stmt = ""; axioms = 0; next }
cur != "" && stmt == "" && /^ +: / { s = $0; sub(/^ +: /, "", s); stmt = s; next }
/^Axioms:$/ { axioms = 1; next }
axioms && /^[^ ]/ { print "axiom", $1; next }
END {
  finish()
  for (t in wanted) if (!(t in seen)) { print "theorem_bounds: " t " was not checked" > "/dev/stderr"; bad = 1 }
  exit bad
}
