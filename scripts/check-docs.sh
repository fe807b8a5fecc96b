#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the README and the documentation name only what exists:
#  - every path into the tree (`lib/...`, `tests/...`, links such as
#    [x](../proofs/README.md)) and every source file named on its own
#    (`k_cos.cpp`) is in the tree;
#  - every link's #anchor is a heading of the page it points to;
#  - every build output (`build/main/...`, `out/...`) exists: run
#    scripts/main.sh first, as the README says (KCOS_MAIN_BUILD=DIR: the
#    main job's build is DIR, as after scripts/main.sh --build DIR, and
#    build/main/X is looked for as DIR/X; KCOS_MAIN_OUT=DIR: its plot and
#    table went to DIR, as after scripts/main.sh --out DIR, and out/X is
#    looked for as DIR/X).  Paths into other build
#    directories (`build/test-gcc-O2/...`, `build/proofs/`) are checked
#    when that directory has been built, and listed otherwise;
#  - every `scripts/test.sh NAME` names a configuration, and every option
#    given to `kcos eval|accuracy|worst` is one that command takes;
#  - no tree the pages' own commands configure (`cmake ... -B DIR`) is,
#    holds or lies in a folder the project's scripts build in (build/main,
#    build/test-NAME, build/bench, build/proofs, ...: read from the scripts).
# A placeholder written in capitals (`build/test-ARCH/...`) or `*` stands
# for any name.
#   scripts/check-docs.sh [FILE.md ...]    (default: README.md, docs/*.md, proofs/README.md)
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

pages=("$@")
[[ ${#pages[@]} -gt 0 ]] || pages=(README.md docs/*.md proofs/README.md)
main=${KCOS_MAIN_BUILD:-build/main}
main_out=${KCOS_MAIN_OUT:-out}
kcos=$main/tools/kcos/kcos
configurations=$(scripts/test.sh --names)

tree=$(git ls-files)
# The first components a path into the tree can start with.
tops=$(cut -d/ -f1 <<<"$tree" | sort -u | grep -v '^\.' | grep -v '\.' | paste -sd '|')
tops="$tops|build|out|\\.ci"

# The folders the scripts build in; one ending in "-" is a family (build/test-NAME).
script_dirs=$(grep -ohE '(^|[^A-Za-z0-9_./-])build/[a-z][A-Za-z0-9_-]*' \
                $(ls scripts/*.sh proofs/*.sh | grep -v scripts/check-docs.sh) |
              sed -E 's/^[^b]//' | sort -u)
# Does the tree $1 clash with the scripts' folder $2?
clashes() {
  local tree=$1 dir=$2
  [[ $tree == "$dir" || $dir == "$tree"/* || $tree == "$dir"/* ]] && return 0
  [[ $dir == *- && ( $tree == "$dir"* || $dir == "$tree"/* ) ]]
}

missing=0 unbuilt=()
fail() { echo "$1: $2" >&2; missing=1; }

# The lines outside fenced code blocks, and the anchors of a page's headings.
prose() { awk '/^```/{code=!code; next} !code' "$1"; }
anchors() {
  prose "$1" | sed -n 's/^#\{1,6\} \(.*\)$/\1/p' |
    tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}
# A path with its placeholders (all-capital components, <...>) as globs:
# does anything match?
exists() {
  local pattern
  pattern=$(sed -e 's/<[^>]*>/*/g' -e 's#\(^\|[/-]\)[A-Z][A-Z0-9_]*\($\|/\)#\1*\2#g' <<<"$1")
  compgen -G "$pattern" >/dev/null || [[ -e $pattern ]]
}

for page in "${pages[@]}"; do
  dir=$(dirname "$page")

  # Paths from the repository's root, in prose and in commands alike.
  while read -r path; do
    path=${path#./}
    path=${path%[.,:;]}
    case $path in
      build/main/*)
        exists "$main/${path#build/main/}" || fail "$page" "$path does not exist in $main (run scripts/main.sh first)" ;;
      out/*)
        exists "$main_out/${path#out/}" || fail "$page" "$path does not exist in $main_out (run scripts/main.sh first)" ;;
      build/*)
        built=$(cut -d/ -f1-2 <<<"$path")
        if exists "$built"; then
          exists "$path" || fail "$page" "$path does not exist although $built was built"
        else
          unbuilt+=("$path")
        fi ;;
      *) exists "$path" || fail "$page" "$path is not in the tree" ;;
    esac
  done < <(grep -oE "(^|[^A-Za-z0-9_./<>-])(\./)?($tops)/[A-Za-z0-9_.+*<>/-]*" "$page" |
           sed -E 's/^[^A-Za-z0-9_.]//' | sort -u)

  # Source files named on their own: somewhere in the tree.
  while read -r name; do
    grep -q "\(^\|/\)$name\$" <<<"$tree" || fail "$page" "$name is not a file of the tree"
  done < <(prose "$page" | grep -oE '`[A-Za-z0-9_.-]+\.(c|cpp|h|cmake|sh|g|v|sollya)`' | tr -d '`' | sort -u)

  # Links to pages and files, relative to the page, with their anchors.
  while read -r target; do
    file=${target%%#*} anchor=
    [[ $target == *'#'* ]] && anchor=${target#*#}
    [[ -n $file ]] && file="$dir/$file" || file=$page
    if [[ ! -e $file ]]; then
      fail "$page" "the link ($target) points to $file, which does not exist"
    elif [[ -n $anchor ]] && ! grep -qxF "$anchor" <<<"$(anchors "$file")"; then
      fail "$page" "the link ($target) names #$anchor, which is no heading of $file"
    fi
  done < <(prose "$page" | grep -oE '\]\([^)]+\)' | sed -E 's/^\]\((.*)\)$/\1/' |
           grep -vE '^(https?|mailto):' | sort -u)

  # The test configurations named as `scripts/test.sh NAME ...`.
  while read -r name; do
    grep -qxF "$name" <<<"$configurations" ||
      fail "$page" "scripts/test.sh $name: no such configuration (scripts/test.sh --list)"
  done < <(grep -oE 'scripts/test\.sh( [a-z][A-Za-z0-9-]*)+' "$page" | cut -d' ' -f2- | tr ' ' '\n' | sort -u)

  # The trees its commands configure, against the scripts' folders.
  while read -r configured; do
    configured=${configured#\$PWD/} configured=${configured#./} configured=${configured%/}
    clashing=()
    while read -r dir; do
      if clashes "$configured" "$dir"; then clashing+=("${dir/%-/-NAME}"); fi
    done <<<"$script_dirs"
    [[ ${#clashing[@]} -eq 0 ]] ||
      fail "$page" "cmake -B $configured: that tree clashes with the scripts' ${clashing[*]}"
  done < <(grep -oE 'cmake( [^ `]+)* -B [^ `]+' "$page" | sed -E 's/.* -B //' | sort -u)

  # The options given to a kcos command, against its own --help.
  while read -r command option; do
    if [[ ! -x $kcos ]]; then fail "$page" "$kcos is missing (run scripts/main.sh first)"; break; fi
    grep -qE -- "(^|[ ,])$option([ =]|$)" <<<"$("$kcos" "$command" --help)" ||
      fail "$page" "kcos $command has no option $option"
  done < <(grep -oE 'kcos (eval|accuracy|worst)( [^`|]*)?' "$page" |
           awk '{for (i = 2; i <= NF; ++i) if ($i ~ /^--[a-z-]+/) { sub(/[^a-z-].*/, "", $i); print $2, $i }}' | sort -u)
done

if [[ ${#unbuilt[@]} -gt 0 ]]; then
  echo "not built here, so not checked: $(printf '%s\n' "${unbuilt[@]}" | sort -u | paste -sd ' ')"
fi
if [[ $missing -ne 0 ]]; then
  echo "the documentation names paths or commands that do not exist (above)" >&2
  exit 1
fi
echo "documentation: every path, link and command checked exists (${pages[*]})"
