# SPDX-License-Identifier: MIT
# Reads coqc's output for summary.v (summarise.sh): "bound PIECE MODE B"
# for each of `count` theorems, B as Coq prints the bound of its type, then
# Print Assumptions.  Prints
#   PIECE MODE B
# per theorem, and
#   axiom NAME
# for every axiom they rest on.  Fails unless each B is a decimal literal
# and there are `count` of them.
$1 == "bound" {
  if (NF != 4 || $4 !~ /^[0-9]+\.[0-9]+$/) { print "theorem_bounds: not a bound: " $0 > "/dev/stderr"; bad = 1; next }
  print $2, $3, $4
  ++n
  next
}
/^Axioms:$/ { axioms = 1; next }
axioms && /^[^ ]/ { print "axiom", $1; next }
END {
  if (n != count) { print "theorem_bounds: " n " bounds read, for " count " theorems" > "/dev/stderr"; bad = 1 }
  exit bad
}
