#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and builds the example against
# it twice, as a user would: with find_package(kcos) and with pkg-config.
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S examples -B "$prefix/example-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/example-cmake" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$prefix/example-cmake/kcos_example" | grep -q '^cos(pi/4) = 0.70710678118654757$'

libdir=$(find "$prefix" -name kcos.pc -printf '%h\n')
PKG_CONFIG_PATH=$libdir c++ -std=c++20 examples/cos_of_reduced_argument.cpp \
  $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs kcos) -o "$prefix/example-pc"
LD_LIBRARY_PATH="$(dirname "$libdir")" "$prefix/example-pc" | grep -q '^cos(0.5)  = 0.87758256189037276$'
echo "install check: find_package and pkg-config consumers build and run"
