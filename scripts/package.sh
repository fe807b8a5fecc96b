#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages with CPack into build/packages/: libkcos1 (the
# shared library), libkcos-dev (header, static library, CMake and pkg-config
# files) and kcos (the command and its man page).  A Release build installed
# under /usr (libraries in /usr/lib/<triplet>), linked with -z relro -z now;
# its kcos_conformance must print the committed digest first.
#   scripts/package.sh [extra cmake options]
# tests/packaging/check-packages.sh checks what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/package
out=build/packages

# Dates in the changelogs and the man page from the last commit, so that a
# commit always gives the same files.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]] && git rev-parse --git-dir >/dev/null 2>&1; then
  export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
hardening="-Wl,-z,relro -Wl,-z,now"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKCOS_BUILD_TESTS=OFF -DKCOS_BUILD_BENCHMARKS=OFF -DKCOS_BUILD_EXAMPLES=OFF \
  "-DCMAKE_SHARED_LINKER_FLAGS=$hardening" "-DCMAKE_EXE_LINKER_FLAGS=$hardening" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$PWD/$out" >/dev/null
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
