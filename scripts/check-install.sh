#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a built tree into a scratch prefix and builds the examples against
# it as a user would (tests/packaging/check-examples.sh: the CMake package,
# pkg-config and plain -lkcos, C++ and C, shared and static).
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
tests/packaging/check-examples.sh "$prefix"
