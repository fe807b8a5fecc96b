#!/usr/bin/env bash
# Builds and runs the whole test suite in every configuration that can
# change a bit unseen: g++ and clang++, optimised and -O0, and under
# AddressSanitizer + UndefinedBehaviorSanitizer.
#
#   scripts/test.sh              all configurations
#   scripts/test.sh gcc-O2 ...   only the named ones
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
declare -A configs=(
  [gcc-O2]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release"
  [clang-O2]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release"
  [gcc-O0]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0"
  [clang-O0]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0"
  [gcc-asan-ubsan]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=address,undefined\\ -fno-sanitize-recover=all\\ -fno-omit-frame-pointer"
)
order=(gcc-O2 clang-O2 gcc-O0 clang-O0 gcc-asan-ubsan)
[[ $# -gt 0 ]] && order=("$@")

for name in "${order[@]}"; do
  [[ -n "${configs[$name]:-}" ]] || { echo "unknown configuration: $name" >&2; exit 2; }
  echo "=== $name"
  dir="build/test-$name"
  eval cmake -S . -B "$dir" -G Ninja "${configs[$name]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
  # Install and link the library as a user would, once.
  if [[ $name == gcc-O2 ]]; then scripts/check-install.sh "$dir"; fi
done
