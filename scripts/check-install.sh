#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that a built tree is usable as a user would use it: the build tree
# as it stands, and installed into a scratch prefix that is then moved
# elsewhere.  On each, tests/packaging/check-examples.sh builds the examples
# (the CMake package, pkg-config and plain -lkcos, C++ and C, shared and
# static); the installed kcos runs with no LD_LIBRARY_PATH and loads the
# prefix's libkcos.so.1 through its $ORIGIN-relative run path.
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-install.sh BUILD_DIR}
fail() { echo "install check: $*" >&2; exit 1; }

tests/packaging/check-examples.sh --build-tree "$build"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
# Nothing in the installed files may depend on where they were installed.
mv "$scratch/installed" "$scratch/moved"
prefix=$scratch/moved
tests/packaging/check-examples.sh "$prefix"

kcos=$prefix/bin/kcos
if [[ ! -x $kcos ]]; then
  echo "install check: $build has no kcos, so its run path is not checked"
  exit 0
fi
readelf -d "$kcos" | grep 'Library runpath: \[\$ORIGIN/\.\./lib[^]]*\]' >/dev/null ||
  fail "$kcos has no run path relative to \$ORIGIN: $(readelf -d "$kcos" | grep -i 'path' || echo none)"
loaded=$(env -u LD_LIBRARY_PATH ldd "$kcos" | sed -n 's/^\tlibkcos\.so\.1 => \([^ ]*\) .*/\1/p')
[[ -n $loaded && $(realpath "$loaded") == "$(realpath "$prefix"/lib*/libkcos.so.1)" ]] ||
  fail "$kcos loads '${loaded:-no libkcos.so.1}', not the prefix's"
env -u LD_LIBRARY_PATH "$kcos" eval 0.5 | grep '^result  3FEC1528065B7D50 ' >/dev/null ||
  fail "$kcos eval 0.5 does not give the published 3FEC1528065B7D50"
echo "install check: $kcos runs from a moved prefix and loads its libkcos.so.1"
