# SPDX-License-Identifier: MIT
# How the proof runs Gappa, sourced by certify.sh and run.sh:
#   "${gappa_command[@]}" < SCRIPT > CERTIFICATE
# writes the Coq certificate of the Gappa script read on standard input
# (with -Echange-threshold=0: Gappa keeps every improved interval, however
# small the change).
#
# Gappa 1.4.1 breaks ties between equally good proofs by the order in which
# its objects lie in memory, so the certificate it prints depends on where
# the heap starts: with address-space randomisation, runs on the same script
# give different certificates.  Here it runs with randomisation off
# (setarch -R, the personality flag ADDR_NO_RANDOMIZE), from standard input
# (the length of a path would move the heap) and with an empty environment;
# then the same script gives the same certificate on every run.
#
# A machine may refuse the flag (a container's seccomp filter, say): there
# Gappa runs with randomisation on, and gappa_layout_note says so.  Every
# certificate Gappa may print is still completed and checked by Coq
# (certify.sh), so the verdict is the same; only the certificate's text may
# differ from run to run.

gappa_program=$(command -v gappa || true)
setarch_program=$(command -v setarch || true)

# What Gappa runs under: an empty environment, and setarch -R where the
# personality flag takes effect here (a command run under it reads its own
# personality back: 0x0040000 is ADDR_NO_RANDOMIZE).
gappa_prefix=(env -i)
gappa_layout=random
if [[ -n $setarch_program && -r /proc/self/personality ]] &&
   personality=$(env -i "$setarch_program" -R cat /proc/self/personality 2>/dev/null) &&
   [[ $personality =~ ^[0-9a-fA-F]+$ ]] && (( (16#$personality & 16#0040000) != 0 )); then
  gappa_prefix+=("$setarch_program" -R)
  gappa_layout=fixed
fi
gappa_command=("${gappa_prefix[@]}" "${gappa_program:-gappa}" -Echange-threshold=0 -Bcoq)

# Says, when randomisation cannot be turned off, what follows from it.
gappa_layout_note() {
  [[ $gappa_layout == random ]] || return 0
  echo "this machine does not let Gappa run without address-space randomisation" \
       "(setarch -R fails or has no effect): its certificates may differ from run to run;" \
       "Coq checks each one all the same"
}
