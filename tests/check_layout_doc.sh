#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails naming every file of the project's own (git's index) that
# docs/layout.md names neither itself nor by a folder that holds it (a
# path in backquotes: `tests/`, `lib/libm/src/k_cos.cpp`).
#   tests/check_layout_doc.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_layout_doc.sh SOURCE_DIR}"
doc=docs/layout.md

mapfile -t named < <(grep -oE '`[^` ]+`' "$doc" | tr -d '`' | sort -u)
missing=()
while IFS= read -r file; do
  found=0
  for path in "${named[@]}"; do
    if [[ $file == "$path" || ($path == */ && $file == "$path"*) ]]; then found=1; break; fi
  done
  ((found)) || missing+=("$file")
done < <(git -c core.quotePath=false ls-files --cached)

if [[ ${#missing[@]} -gt 0 ]]; then
  printf '%s: names neither this file nor a folder holding it: %s\n' "$doc" "${missing[@]}" >&2
  exit 1
fi
echo "$doc: every file of the tree is named, or a folder holding it"
