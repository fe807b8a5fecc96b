#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a built tree into a scratch prefix and builds the examples against
# it as a user would: with find_package(kcos) (C++ and C, shared and static)
# and with pkg-config (C++; C shared, then C static with --static).  The C
# example must print the published bits.
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
check_c=tests/packaging/run-c-example.sh
c_strict=(-std=c11 -Wall -Wextra -pedantic -Werror)

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name kcos.pc -printf '%h\n')
libdir=${libdir%/pkgconfig}
pc() { PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config "$@" kcos; }

cmake -S examples -B "$prefix/example-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/example-cmake" >/dev/null
LD_LIBRARY_PATH=$libdir "$prefix/example-cmake/kcos_example" | grep -q '^cos(pi/4) = 0.70710678118654757$'
LD_LIBRARY_PATH=$libdir $check_c "$prefix/example-cmake/kcos_c_example"
$check_c "$prefix/example-cmake/kcos_c_example_static"

c++ -std=c++20 examples/cos_of_reduced_argument.cpp $(pc --cflags --libs) -o "$prefix/example-pc"
LD_LIBRARY_PATH=$libdir "$prefix/example-pc" | grep -q '^cos(0.5)  = 0.87758256189037276$'
cc "${c_strict[@]}" examples/cos_from_c.c $(pc --cflags --libs) -o "$prefix/c-example-pc"
LD_LIBRARY_PATH=$libdir $check_c "$prefix/c-example-pc"

# Without the shared library, -lkcos is libkcos.a and --static adds what it needs.
rm "$libdir"/libkcos.so*
cc "${c_strict[@]}" examples/cos_from_c.c $(pc --static --cflags --libs) -o "$prefix/c-example-pc-static"
if readelf -d "$prefix/c-example-pc-static" | grep -q 'NEEDED.*libkcos'; then
  echo "install check: the --static link still needs libkcos.so" >&2
  exit 1
fi
$check_c "$prefix/c-example-pc-static"
echo "install check: find_package and pkg-config consumers (C++ and C, shared and static) build and run"
