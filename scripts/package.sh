#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source and binary packages (debian/) with
# dpkg-buildpackage into build/packages/: kcos_VERSION.dsc and .tar.xz,
# libkcos1, libkcos-dev, kcos and their -dbgsym packages, the .buildinfo
# and the .changes; then lintian --pedantic -I on the .changes, which must
# print no error, no warning, no pedantic tag and no note that debian/'s
# lintian overrides do not explain (it lists those it applied).
# The build runs in a copy of the project's files (those in git's index, as
# they are in the working tree; nothing a build left behind) under
# build/deb/, which leaves the tree as it is; afterwards debian/rules clean must give back that copy exactly.
#   scripts/package.sh [dpkg-buildpackage options, e.g. -Pnocheck]
# tests/packaging/check-packages.sh checks what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package
jobs=$(nproc)
((jobs <= 8)) || jobs=8
stage=build/deb
out=build/packages
version=$(dpkg-parsechangelog -S Version)
src=$stage/kcos-$version
fail() { echo "package: $*" >&2; exit 1; }

rm -rf "$stage" "$out"
mkdir -p "$src" "$out"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude=./out --exclude='./obj-*' -cf - . | tar -xf - -C "$src"
fi
listing() { (cd "$src" && find . | sort); }
listing >"$stage/files-before"

(cd "$src" && dpkg-buildpackage -us -uc -J"$jobs")
changes=("$stage"/kcos_"$version"_*.changes)
[[ -f ${changes[0]} ]] || fail "dpkg-buildpackage made no .changes"
# The .changes names every file it describes.
files=("${changes[0]}" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]\+ [^ ]\+ [^ ]\+ //p' "${changes[0]}"))
for f in "${files[@]}"; do mv "$stage/${f##*/}" "$out/"; done

# The clean target removes everything the build made.
(cd "$src" && debian/rules clean >/dev/null)
if ! diff -u "$stage/files-before" <(listing) >"$stage/files-left"; then
  cat "$stage/files-left" >&2
  fail "debian/rules clean leaves files the build made (+ above)"
fi

echo "lintian --pedantic -I --show-overrides:"
report=$(lintian --pedantic -I --show-overrides "$out"/*.changes) || fail "lintian fails"
[[ -z $report ]] || echo "$report"
if grep -qE '^[EWIPX]: ' <<<"$report"; then
  fail "lintian reports errors, warnings, pedantic tags or notes that no override explains"
fi
ls "$out"
