# SPDX-License-Identifier: MIT
# Completes a Gappa certificate whose main lemma is l1 : s1 -> False, with
# s1 := (s2 /\ s3), s2 := (p1 /\ p2) the hypotheses on x and y and s3 the
# disjunction of the negated goals.  Before the section's end it adds the
# lemma that states the goals themselves, in the order the script lists
# them, proved from l1 (classically):
#   kcos_goals : p1 -> p2 -> g1 /\ g2 /\ ...
# and after it, the interval of each goal k as kcos_interval_k.
/^Definition s[0-9]+ := / && !done {
  defs[++nd] = $2
  if ($0 ~ /:= \(not p[0-9]+\)\.$/) { g = $5; sub(/\)\.$/, "", g); goals[++ng] = g }
  if ($2 == "s1") done = 1
}
/^Notation p[0-9]+ := \(BND [^ ]+ i[0-9]+\)\./ {
  i = $6; sub(/\)\..*/, "", i); interval[$2] = i
}
/^End Generated_by_Gappa\.$/ {
  if (!done || ng == 0) { print "certificate_goals: no main lemma or no goal" > "/dev/stderr"; exit 1 }
  conj = goals[1]
  for (k = 2; k <= ng; ++k) conj = conj " /\\ " goals[k]
  unf = defs[nd]
  for (k = nd - 1; k >= 1; --k) unf = unf ", " defs[k]
  print "Ltac kcos_pick h := first [ lazymatch goal with |- ~ ?P => lazymatch type of h with ~ P => exact h end end"
  print "                             | left; kcos_pick h | right; kcos_pick h ]."
  print "Lemma kcos_goals : p1 -> p2 -> " conj "."
  print "Proof."
  print "  intros h1 h2."
  print "  repeat lazymatch goal with |- _ /\\ _ => split end;"
  print "    apply Classical_Prop.NNPP; intro hn; apply l1; unfold " unf ";"
  print "    (split; [exact (conj h1 h2)|kcos_pick hn])."
  print "Qed."
  print
  for (k = 1; k <= ng; ++k) {
    if (!(goals[k] in interval)) { print "certificate_goals: no interval for " goals[k] > "/dev/stderr"; exit 1 }
    print "Definition kcos_interval_" k " := " interval[goals[k]] "."
  }
  next
}
{ print }
