#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the commands of docs/building.md's sections "Build and install from
# source" and "Using a build tree as it stands" as written: their `sh`
# blocks, in order, in one shell that stops at the first failure, in a copy
# of the project's files (those in git's index, as they are in the working
# tree), with DESTDIR set so that the install lands in a scratch folder.
# Then the kcos it installed must run with no LD_LIBRARY_PATH.
#   scripts/check-building.sh
set -euo pipefail
cd "$(dirname "$0")/.."
page=docs/building.md
sections=("Build and install from source" "Using a build tree as it stands")
fail() { echo "$page: $*" >&2; exit 1; }

# The sh blocks of the section named $1.
commands_of() {
  awk -v want="## $1" '
    /^## / { inside = ($0 == want) }
    inside && /^```/ { block = !block && $0 == "```sh"; next }
    inside && block' "$page"
}
script=""
for section in "${sections[@]}"; do
  commands=$(commands_of "$section")
  [[ -n $commands ]] || fail "no sh block under '## $section'"
  script+="$commands"$'\n'
done

# A fixed folder under build/, so that ccache (its paths relative to the
# checkout) finds this build's objects again on the next run.
scratch=$PWD/build/check-building
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached | tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$scratch/source"
else
  tar --exclude='./build*' --exclude=./out -cf - . | tar -xf - -C "$scratch/source"
fi
echo "$page: running, in a copy of the source, with DESTDIR=$scratch/staged:"
sed -e '/^$/d' -e 's/^/  /' <<<"$script"
if ! (cd "$scratch/source" && DESTDIR=$scratch/staged bash -euo pipefail -c "$script") >"$scratch/log" 2>&1; then
  tail -n 40 "$scratch/log" >&2
  fail "its commands fail (the end of their output above)"
fi

kcos=$(compgen -G "$scratch/staged/*/bin/kcos" || compgen -G "$scratch/staged/*/*/bin/kcos" || true)
[[ -n $kcos ]] || fail "its install gave no bin/kcos under $scratch/staged"
env -u LD_LIBRARY_PATH "$kcos" eval 0.5 | grep '^result  3FEC1528065B7D50 ' >/dev/null ||
  fail "the kcos it installed (${kcos#"$scratch/staged"}) does not run, or does not give 3FEC1528065B7D50 for 0.5"
echo "$page: its commands work as written, and the kcos they install runs (${kcos#"$scratch/staged"})"
