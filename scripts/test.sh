#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test in every configuration that could change a bit
# unseen.  Each one prints the conformance digest, which must be the
# committed one (tests/conformance/expected_digest.txt).
#
#   scripts/test.sh               the whole matrix
#   scripts/test.sh gcc-O2 ...    only the named configurations
#   scripts/test.sh --list        the names of the whole matrix
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-architectures.sh

jobs=$(nproc)
# Built with both compilers, named COMPILER-KIND.
kinds=(O2 O0 O3-native contract-fast asan-ubsan Ofast)
# armel fails (docs/portability.md): a configuration, but not in the matrix.
not_in_matrix=(armel)

matrix=()
for kind in "${kinds[@]}"; do
  for compiler in gcc clang; do
    # The sanitizers run with g++ alone.
    [[ $kind == asan-ubsan && $compiler == clang ]] || matrix+=("$compiler-$kind")
  done
done
# ThreadSanitizer with g++, the x86 CPU without FMA, Windows and WebAssembly.
matrix+=(gcc-tsan nehalem windows-x86-64 wasm32)
for arch in "${kcos_cross_architectures[@]}"; do
  [[ " ${not_in_matrix[*]} " == *" $arch "* ]] || matrix+=("$arch")
done
matrix+=(fuzz proofs docs)

if [[ "${1:-}" == --list ]]; then printf '%s\n' "${matrix[@]}"; exit 0; fi
order=("${matrix[@]}")
[[ $# -gt 0 ]] && order=("$@")

is_cross() { [[ " ${kcos_cross_architectures[*]} " == *" $1 "* ]]; }

# Only what the main suites need; the rest only where used.
light=(-DKCOS_BUILD_TOOLS=OFF -DKCOS_BUILD_BENCHMARKS=OFF -DKCOS_BUILD_EXAMPLES=OFF)
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
tsan="-fsanitize=thread -fno-omit-frame-pointer"

# The CMake options of configuration $1, into the array args, and the
# environment of its test run, into test_env; false for a name that is no
# configuration.
configuration() {
  local name=$1
  args=()
  test_env=()
  if is_cross "$name"; then
    # A static cross build for the Debian architecture, run under
    # qemu-user: the library, the conformance program and the suite
    # without MPFR.
    args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-gnu-cross.cmake -DCMAKE_BUILD_TYPE=Release
          "${light[@]}" "-DKCOS_CROSS_ARCH=$name")
    case $name in
      # i386 runs on this CPU (FMA: the instruction) and under qemu32 (no
      # FMA: the library's software fma).
      i386) args+=(-DCMAKE_CROSSCOMPILING_EMULATOR= "-DKCOS_ALSO_RUN_UNDER=qemu-i386;-cpu;qemu32") ;;
      # Highway's headers (static dispatch needs no library).
      arm64) args+=(-DKCOS_USE_HIGHWAY=ON "-DKCOS_HWY_INCLUDE=$PWD/build/hwy-headers") ;;
    esac
    return 0
  fi
  case $name in
    gcc-*) args=(-DCMAKE_CXX_COMPILER=g++) ;;
    clang-*) args=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang) ;;
    # Generic x86-64 code on a CPU without FMA or AVX2: the software-fma
    # kernel and the portable batch path.
    nehalem) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
                   "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;Nehalem" "${light[@]}")
             return 0 ;;
    # Windows x86-64 (MinGW-w64) under wine: the conformance program through
    # the static library (both fma builds) and through the DLL, and the
    # symbol checks.  WebAssembly under node: the same through the static
    # library, result bits only (no flags there).  Neither builds the suite,
    # which compares with the C library's cos.
    windows-x86-64) args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
                          -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF "${light[@]}")
                    return 0 ;;
    wasm32) args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-emscripten.cmake
                  -DCMAKE_BUILD_TYPE=Release -DKCOS_BUILD_TESTS=OFF "${light[@]}")
            return 0 ;;
    *) return 1 ;;
  esac
  case ${name#*-} in
    # The full suite (tests, kcos, benchmarks built, install check).
    O2) args+=(-DCMAKE_BUILD_TYPE=Release) ;;
    # Optimisation levels and the host's full instruction set.
    O0) args+=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 "${light[@]}") ;;
    O3-native) args+=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O3 -DCMAKE_CXX_FLAGS=-march=native
                      "${light[@]}") ;;
    # Contraction forced on from the command line, with FMA available to it.
    contract-fast) args+=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=-march=native -ffp-contract=fast"
                          "${light[@]}") ;;
    # Undefined behaviour and memory errors.
    asan-ubsan) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$sanitize"
                       "-DCMAKE_C_FLAGS=$sanitize") ;;
    # The suite under ThreadSanitizer, every symbol bound at load time
    # (LD_BIND_NOW=1): the dispatch's choosers run before the runtime, in
    # the programs linked statically and for the shared library (the C
    # example).
    tsan) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$tsan" "-DCMAKE_C_FLAGS=$tsan"
                 -DKCOS_TESTS_WITH_MPFR=OFF -DKCOS_BUILD_TOOLS=OFF -DKCOS_BUILD_BENCHMARKS=OFF)
          test_env=(LD_BIND_NOW=1) ;;
    # A user's -Ofast build: the library keeps its exact arithmetic, and the
    # program starts with flush-to-zero and denormals-are-zero set.  -Ofast
    # alone: a Release build's -O3 after it would switch it off again.
    Ofast) args+=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Ofast -DCMAKE_CXX_FLAGS_RELEASE=
                  -DKCOS_BUILD_TESTS=OFF "${light[@]}") ;;
    *) return 1 ;;
  esac
}

# Not a build: the fuzzer's run, the proofs, the documentation check.
is_step() { [[ $1 == fuzz || $1 == proofs || $1 == docs ]]; }

for name in "${order[@]}"; do
  is_step "$name" || configuration "$name" ||
    { echo "unknown configuration: $name (see --list)" >&2; exit 2; }
done

need_matrix=0 need_windows=0 need_wasm=0
for name in "${order[@]}"; do
  if [[ $name == nehalem ]] || is_cross "$name"; then need_matrix=1; fi
  if [[ $name == windows-x86-64 ]]; then need_windows=1; fi
  if [[ $name == wasm32 ]]; then need_wasm=1; fi
done
setup_jobs=(test)
if ((need_matrix)); then setup_jobs+=(matrix); fi
if ((need_windows)); then setup_jobs+=(windows); fi
if ((need_wasm)); then setup_jobs+=(wasm); fi
scripts/setup.sh "${setup_jobs[@]}"

# The arm64 build uses Highway's headers (static dispatch needs no library).
mkdir -p build/hwy-headers
ln -sfn /usr/include/hwy build/hwy-headers/hwy

# One 64-bit pattern, in hex, as the escapes of its 8 bytes, little-endian.
little_endian_escapes() {
  local hex=$1 escapes='' i
  for ((i = 14; i >= 0; i -= 2)); do escapes+="\\x${hex:i:2}"; done
  printf '%s' "$escapes"
}

# The seeds of tests/fuzz/seeds.txt as the 16-byte inputs the fuzzer reads.
write_fuzz_seeds() {
  local seeds=$1 name x y
  rm -rf "$seeds"
  mkdir -p "$seeds"
  while read -r name x y; do
    [[ -z $name || $name == '#'* ]] && continue
    # shellcheck disable=SC2059  # the format is the bytes, made of escapes only
    printf "$(little_endian_escapes "$x")$(little_endian_escapes "$y")" >"$seeds/$name"
  done <tests/fuzz/seeds.txt
}

run_fuzzer() {
  local dir=build/test-fuzz
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKCOS_WARNINGS_AS_ERRORS=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
    -DKCOS_BUILD_FUZZER=ON -DKCOS_BUILD_TESTS=OFF -DKCOS_BUILD_CONFORMANCE=OFF "${light[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target kcos_fuzzer
  write_fuzz_seeds "$dir/seeds"
  local work
  work=$(mktemp -d)
  # New inputs go to the scratch folder; the seeds stay as they are.
  "$dir/tests/fuzz/kcos_fuzzer" -max_total_time="${KCOS_FUZZ_SECONDS:-60}" -rss_limit_mb=4096 \
    -print_final_stats=1 "$work" "$dir/seeds" 2>&1 | tail -n 12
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
  # configurations' build directories are there to check too.  Then
  # docs/building.md's commands, run as written in a copy of the source.
  if [[ $name == docs ]]; then
    { scripts/main.sh --samples 100000 >/dev/null && scripts/check-docs.sh && scripts/check-building.sh; } ||
      failed+=("$name")
    continue
  fi
  configuration "$name"
  dir="build/test-$name"
  if cmake -S . -B "$dir" -G Ninja -DKCOS_WARNINGS_AS_ERRORS=ON "${args[@]}" >/dev/null &&
     cmake --build "$dir" -j "$jobs" &&
     env "${test_env[@]}" ctest --test-dir "$dir" -j "$jobs" --output-on-failure; then
    # How each conformance run computed the fused steps, and its digest.
    awk '/^[0-9]+\/[0-9]+ Test: /{test=$3} /^fused multiply-add:|^floating-point environment|^exception flags:|^(bits )?digest [0-9A-F]+ over/{print test ": " $0}' \
      "$dir/Testing/Temporary/LastTest.log"
    if [[ $name == gcc-O2 ]]; then
      scripts/check-install.sh "$dir" || failed+=("$name install")
      # The Debian source and binary packages: built and checked as files,
      # then installed and checked in place.
      { scripts/package.sh && tests/packaging/check-packages.sh && tests/packaging/check-installed.sh; } ||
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
