# SPDX-License-Identifier: MIT
# Completes a Gappa certificate whose main lemma is l1 : s1 -> False, with
# s1 := (s2 /\ s3), s2 := (p1 /\ p2) the hypotheses on x and y and s3 the
# disjunction of the negated goals.  Before the section's end it adds the
# lemma that states the goals themselves, in the order the script lists
# them, proved from l1 (classically):
#   kcos_goals : p1 -> p2 -> g1 /\ g2 /\ ...
# and after it, the interval of each goal k as kcos_interval_k.  Goal k's
# proof is a term: its negation, put in the disjunction s3 (or_introl and
# or_intror down to it), with h1 and h2 gives s1, which l1 refutes.
/^Definition s[0-9]+ := / && !done {
  defs[++nd] = $2
  if ($0 ~ /:= \(not p[0-9]+\)\.$/) { g = $5; sub(/\)\.$/, "", g); goals[++ng] = g; negation[g] = $2 }
  if ($0 ~ /:= \(s[0-9]+ (\\\/|\/\\) s[0-9]+\)\.$/) {
    l = $4; sub(/^\(/, "", l); r = $6; sub(/\)\.$/, "", r)
    kind[$2] = $5; left[$2] = l; right[$2] = r
  }
  if ($2 == "s1") done = 1
}
/^Notation p[0-9]+ := \(BND [^ ]+ i[0-9]+\)\./ {
  i = $6; sub(/\)\..*/, "", i); interval[$2] = i
}
# The proof that the disjunction S holds, from hn : the definition LEAF.
function within(s, leaf,    t) {
  if (s == leaf) return "hn"
  if (kind[s] != "\\/") return ""
  t = within(left[s], leaf)
  if (t != "") return "(or_introl " t ")"
  t = within(right[s], leaf)
  if (t != "") return "(or_intror " t ")"
  return ""
}
/^End Generated_by_Gappa\.$/ {
  if (!done || ng == 0 || kind["s1"] != "/\\" || left["s1"] != "s2") {
    print "certificate_goals: no main lemma s1 := (s2 /\\ s3) or no goal" > "/dev/stderr"; exit 1
  }
  conj = goals[1]
  for (k = 2; k <= ng; ++k) conj = conj " /\\ " goals[k]
  print "Lemma kcos_goals : p1 -> p2 -> " conj "."
  print "Proof."
  print "  intros h1 h2."
  proof = ""
  for (k = ng; k >= 1; --k) {
    t = within(right["s1"], negation[goals[k]])
    if (t == "") { print "certificate_goals: " goals[k] " is not among the negated goals of s1" > "/dev/stderr"; exit 1 }
    one = "Classical_Prop.NNPP _ (fun hn => l1 (conj (conj h1 h2) " t "))"
    proof = (k == ng) ? "(" one ")" : "(conj (" one ")\n    " proof ")"
  }
  print "  exact " proof "."
  print "Qed."
  print
  for (k = 1; k <= ng; ++k) {
    if (!(goals[k] in interval)) { print "certificate_goals: no interval for " goals[k] > "/dev/stderr"; exit 1 }
    print "Definition kcos_interval_" k " := " interval[goals[k]] "."
  }
  next
}
{ print }
