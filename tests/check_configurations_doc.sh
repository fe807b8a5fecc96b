#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails unless the table of docs/portability.md's section "The
# configurations" names exactly the configurations of scripts/test.sh's
# matrix, in its order, each once (a row may name several: `gcc-O0`,
# `clang-O0`), and gives each the steps that the matrix runs for it (its
# "steps" column, the words of scripts/test.sh --list).
#   tests/check_configurations_doc.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_configurations_doc.sh SOURCE_DIR}"
doc=docs/portability.md

# The matrix: NAME STEPS..., one configuration a line.
matrix=$(scripts/test.sh --list | awk -F'|' '/^$/ {done = 1} !done && !/^#/ && NF >= 5 {
  name = $1; steps = $5; gsub(/^ +| +$/, "", name); gsub(/^ +| +$/, "", steps); gsub(/ +/, " ", steps)
  print name, steps }')
[[ -n $matrix ]] || { echo "scripts/test.sh --list printed no configuration" >&2; exit 1; }

# The doc's table: every configuration its first cell names, with the
# row's last cell (the steps, in backquotes).
documented=$(awk '/^## / {inside = ($0 == "## The configurations")} inside && /^\| `/' "$doc" |
  awk -F'|' '{
    steps = $(NF - 1); gsub(/[` ]+/, " ", steps); gsub(/^ +| +$/, "", steps)
    cell = $2
    while (match(cell, /`[^`]+`/)) { print substr(cell, RSTART + 1, RLENGTH - 2), steps; cell = substr(cell, RSTART + RLENGTH) }
  }')

if ! diff -u <(echo "$matrix") <(echo "$documented") >&2; then
  echo "$doc: the table of \"The configurations\" is not scripts/test.sh's matrix" \
       "(- the matrix's name and steps, + the doc's)" >&2
  exit 1
fi
echo "$doc: the table of configurations is the matrix ($(wc -l <<<"$matrix") configurations)"
