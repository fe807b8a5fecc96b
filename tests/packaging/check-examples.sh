#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the examples against an installed kcos as a user would, and runs
# them: through the CMake package (C++, and C shared and static), through
# pkg-config (C++; C shared; C fully static with --static), and by hand
# (-lkcos -lm; libkcos.a -lm).  The C example must print the published bits
# (c_example.expected).  Used by scripts/check-install.sh on a scratch
# prefix and on a build tree, and by the autopkgtest (debian/tests) on the
# installed packages.
#   tests/packaging/check-examples.sh PREFIX
#   tests/packaging/check-examples.sh --build-tree BUILD_DIR
# A build tree is used as it stands: PKG_CONFIG_PATH=BUILD_DIR and
# -Dkcos_DIR=BUILD_DIR, and what they build runs without LD_LIBRARY_PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: check-examples.sh PREFIX | --build-tree BUILD_DIR"
prefix=${1:?$usage}
build_tree=
if [[ $prefix == --build-tree ]]; then
  build_tree=$(cd "${2:?$usage}" && pwd)
  prefix=$build_tree
fi
cd "$here/../.."
work=$(mktemp -d "${AUTOPKGTEST_TMP:-${TMPDIR:-/tmp}}/kcos-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "examples against $prefix: $*" >&2; exit 1; }

pc() { pkg-config "$@" kcos | xargs; }
if [[ -n $build_tree ]]; then
  pc_file=$build_tree/kcos.pc
  [[ -f $pc_file ]] || fail "no kcos.pc in the build tree"
  export PKG_CONFIG_PATH=$build_tree
  libdir=$(pc --variable=libdir) includedir=$(pc --variable=includedir)
  cmake_finds=(-Dkcos_DIR="$build_tree")
else
  pc_files=("$prefix"/lib/*/pkgconfig/kcos.pc "$prefix"/lib*/pkgconfig/kcos.pc)
  for pc_file in "${pc_files[@]}"; do [[ -f $pc_file ]] && break; done
  [[ -f $pc_file ]] || fail "no kcos.pc under $prefix/lib*"
  libdir=$(dirname "$(dirname "$pc_file")") includedir=$prefix/include
  export PKG_CONFIG_PATH=$libdir/pkgconfig LD_LIBRARY_PATH=$libdir
  cmake_finds=(-DCMAKE_PREFIX_PATH="$prefix")
fi
if [[ $prefix == /usr ]]; then
  # In the system directories, the pkg-config file adds no flags for them.
  [[ $(pc --cflags --libs) == "-lkcos" ]] || fail "pkg-config --cflags --libs kcos: '$(pc --cflags --libs)'"
fi
check_c=$here/run-c-example.sh
cc_c11=(cc -std=c11 -Wall -Wextra -pedantic -Werror)
c_app=examples/cos_from_c.c
cxx_app=examples/cos_of_reduced_argument.cpp
loads_packaged() {
  ldd "$1" | grep "libkcos.so.1 => $libdir/libkcos.so.1 " >/dev/null || fail "$1 does not load $libdir/libkcos.so.1"
}
needs_no_libkcos() {
  if readelf -d "$1" | grep "NEEDED.*libkcos" >/dev/null; then fail "$1 needs libkcos.so"; fi
}

# The CMake package.
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S examples -B "$work/cmake" "${generator[@]}" "${cmake_finds[@]}" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/kcos_example" | grep '^cos(pi/4) = 0.70710678118654757$' >/dev/null || fail "the C++ example (CMake)"
loads_packaged "$work/cmake/kcos_c_example"
"$check_c" "$work/cmake/kcos_c_example"
needs_no_libkcos "$work/cmake/kcos_c_example_static"
"$check_c" "$work/cmake/kcos_c_example_static"

# pkg-config: shared, then fully static (--static adds -lm for libkcos.a).
c++ -std=c++20 "$cxx_app" $(pc --cflags --libs) -o "$work/cxx-pc"
"$work/cxx-pc" | grep '^cos(0.5)  = 0.87758256189037276$' >/dev/null || fail "the C++ example (pkg-config)"
"${cc_c11[@]}" "$c_app" $(pc --cflags --libs) -o "$work/c-pc"
loads_packaged "$work/c-pc"
"$check_c" "$work/c-pc"
"${cc_c11[@]}" -static "$c_app" $(pc --static --cflags --libs) -o "$work/c-pc-static"
if readelf -d "$work/c-pc-static" | grep NEEDED >/dev/null; then fail "the -static build has NEEDED entries"; fi
"$check_c" "$work/c-pc-static"

# By hand, as libm is linked: -lkcos -lm, and the archive itself.
"${cc_c11[@]}" "$c_app" -I"$includedir" -L"$libdir" -lkcos -lm -o "$work/c-shared"
# Linked by hand, a program finds a build tree's library only when told.
LD_LIBRARY_PATH=$libdir loads_packaged "$work/c-shared"
LD_LIBRARY_PATH=$libdir "$check_c" "$work/c-shared"
"${cc_c11[@]}" "$c_app" -I"$includedir" "$libdir/libkcos.a" -lm -o "$work/c-archive"
needs_no_libkcos "$work/c-archive"
"$check_c" "$work/c-archive"
echo "examples against ${build_tree:+the build tree }$prefix: CMake (C++, C shared and static), pkg-config (C++, C shared," \
     "C -static), -lkcos -lm and libkcos.a -lm build and print the published bits"
