#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test in every configuration that could change a bit
# unseen.  Each one prints the conformance digest, which must be the
# committed one (tests/conformance/expected_digest.txt).
#
#   scripts/test.sh               the whole matrix
#   scripts/test.sh gcc-O2 ...    only the named configurations
#   scripts/test.sh --list        their names
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Only what the main suites need; the rest only where used.
light="-DKCOS_BUILD_TOOLS=OFF -DKCOS_BUILD_BENCHMARKS=OFF -DKCOS_BUILD_EXAMPLES=OFF"
# Static cross builds for a Debian architecture, run under qemu-user: the
# library, the conformance program and the suite without MPFR.
cross="-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-gnu-cross.cmake -DCMAKE_BUILD_TYPE=Release $light"
# -Ofast alone: a Release build's -O3 after it would switch it off again.
ofast="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Ofast -DCMAKE_CXX_FLAGS_RELEASE= -DKCOS_BUILD_TESTS=OFF $light"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

declare -A configs=(
  # The full suite (tests, kcos, benchmarks built, install check), both compilers.
  [gcc-O2]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release"
  [clang-O2]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=Release"
  # Optimisation levels and the host's full instruction set.
  [gcc-O0]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 $light"
  [clang-O0]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 $light"
  [gcc-O3-native]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O3 -DCMAKE_CXX_FLAGS=-march=native $light"
  [clang-O3-native]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O3 -DCMAKE_CXX_FLAGS=-march=native $light"
  # Contraction forced on from the command line, with FMA available to it.
  [gcc-contract-fast]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release '-DCMAKE_CXX_FLAGS=-march=native -ffp-contract=fast' $light"
  [clang-contract-fast]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=Release '-DCMAKE_CXX_FLAGS=-march=native -ffp-contract=fast' $light"
  # Undefined behaviour and memory errors.
  [gcc-asan-ubsan]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo '-DCMAKE_CXX_FLAGS=$sanitize' '-DCMAKE_C_FLAGS=$sanitize'"
  # Generic x86-64 code on a CPU without FMA or AVX2: the software-fma
  # kernel and the portable batch path.
  [nehalem]="-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release '-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;Nehalem' $light"
  # A user's -Ofast build: the library keeps its exact arithmetic, and the
  # program starts with flush-to-zero and denormals-are-zero set.
  [gcc-Ofast]="-DCMAKE_CXX_COMPILER=g++ $ofast"
  [clang-Ofast]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang $ofast"
  # Every Debian architecture, by its Debian name.  i386 runs on this CPU
  # (FMA: the instruction) and under qemu32 (no FMA: libm's fma).
  [i386]="$cross -DKCOS_CROSS_ARCH=i386 -DCMAKE_CROSSCOMPILING_EMULATOR= '-DKCOS_ALSO_RUN_UNDER=qemu-i386;-cpu;qemu32'"
  [armhf]="$cross -DKCOS_CROSS_ARCH=armhf"
  [arm64]="$cross -DKCOS_CROSS_ARCH=arm64 -DKCOS_USE_HIGHWAY=ON"
  [ppc64el]="$cross -DKCOS_CROSS_ARCH=ppc64el"
  [riscv64]="$cross -DKCOS_CROSS_ARCH=riscv64"
  [mips64el]="$cross -DKCOS_CROSS_ARCH=mips64el"
  [s390x]="$cross -DKCOS_CROSS_ARCH=s390x"
  [armel]="$cross -DKCOS_CROSS_ARCH=armel"
  [mipsel]="$cross -DKCOS_CROSS_ARCH=mipsel"
)
order=(gcc-O2 clang-O2 gcc-O0 clang-O0 gcc-O3-native clang-O3-native gcc-contract-fast
       clang-contract-fast gcc-asan-ubsan gcc-Ofast clang-Ofast nehalem
       i386 armhf arm64 ppc64el riscv64 mips64el s390x mipsel fuzz proofs docs)
cross_archs="i386 armhf arm64 ppc64el riscv64 mips64el s390x armel mipsel"

if [[ "${1:-}" == --list ]]; then printf '%s\n' "${order[@]}"; exit 0; fi
[[ $# -gt 0 ]] && order=("$@")

need_matrix=0
for name in "${order[@]}"; do
  if [[ $name == nehalem || " $cross_archs " == *" $name "* ]]; then need_matrix=1; fi
done
KCOS_SETUP_MATRIX=$need_matrix scripts/setup.sh

# The arm64 build uses Highway's headers (static dispatch needs no library).
mkdir -p build/hwy-headers
ln -sfn /usr/include/hwy build/hwy-headers/hwy

run_fuzzer() {
  local dir=build/test-fuzz
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKCOS_WARNINGS_AS_ERRORS=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
    -DKCOS_BUILD_FUZZER=ON -DKCOS_BUILD_TESTS=OFF -DKCOS_BUILD_CONFORMANCE=OFF $light >/dev/null
  cmake --build "$dir" -j "$jobs" --target kcos_fuzzer
  local work
  work=$(mktemp -d)
  # New inputs go to the scratch folder; the committed seeds stay as they are.
  "$dir/tests/fuzz/kcos_fuzzer" -max_total_time="${KCOS_FUZZ_SECONDS:-60}" -rss_limit_mb=4096 \
    -print_final_stats=1 "$work" tests/fuzz/corpus 2>&1 | tail -n 12
  rm -rf "$work"
}

failed=()
for name in "${order[@]}"; do
  echo "=== $name"
  if [[ $name == fuzz ]]; then
    run_fuzzer || failed+=("$name")
    continue
  fi
  if [[ $name == proofs ]]; then
    proofs/run.sh || failed+=("$name")
    continue
  fi
  # The README's main job (on a small sample), then every path, link and
  # command the README and docs/ name; last, so that the other
  # configurations' build directories are there to check too.
  if [[ $name == docs ]]; then
    { scripts/main.sh --samples 100000 >/dev/null && scripts/check-docs.sh; } || failed+=("$name")
    continue
  fi
  [[ -n "${configs[$name]:-}" ]] || { echo "unknown configuration: $name (see --list)" >&2; exit 2; }
  dir="build/test-$name"
  extra=()
  if [[ $name == arm64 ]]; then extra=("-DKCOS_HWY_INCLUDE=$PWD/build/hwy-headers"); fi
  if eval cmake -S . -B "$dir" -G Ninja -DKCOS_WARNINGS_AS_ERRORS=ON "${configs[$name]}" '"${extra[@]}"' >/dev/null &&
     cmake --build "$dir" -j "$jobs" &&
     ctest --test-dir "$dir" -j "$jobs" --output-on-failure; then
    # How each conformance run computed the fused steps, and its digest.
    awk '/^[0-9]+\/[0-9]+ Test: /{test=$3} /^fused multiply-add:|^floating-point environment|^digest [0-9A-F]+ over/{print test ": " $0}' \
      "$dir/Testing/Temporary/LastTest.log"
    if [[ $name == gcc-O2 ]]; then
      scripts/check-install.sh "$dir" || failed+=("$name install")
      # The Debian packages, checked unpacked.
      { scripts/package.sh && tests/packaging/check-packages.sh; } ||
        failed+=("$name packages")
    fi
  else
    failed+=("$name")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "FAILED configurations: ${failed[*]}"
  exit 1
fi
echo "all configurations passed: ${order[*]}"
