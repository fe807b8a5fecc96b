#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test in every configuration that could change a bit
# unseen.  Each build prints the conformance digest, which must be the
# committed one (tests/conformance/expected_digest.txt).
#
#   scripts/test.sh               the whole matrix
#   scripts/test.sh gcc-O2 ...    only the named configurations
#   scripts/test.sh --list        the matrix as a table, and its argument groups
#   scripts/test.sh --names       the names of every configuration, one a line
# shellcheck disable=SC2016  # the table's argument groups expand when a row runs
set -euo pipefail
cd "$(dirname "$0")/.."

# The matrix, one configuration a row, started in this order (the longest
# first, so that the shorter ones fill in around them; a row that takes
# another's objects from ccache comes well after it, so that it starts
# once they are there):
#   name       the configuration; it builds in build/test-NAME
#   setup      the jobs of scripts/setup.sh it needs, besides "test"
#   CMake      its CMake arguments ("-": no build of its own); @NAME stands
#              for the argument group NAME below; shell quoting applies
#   env        the environment of its steps (VAR=VALUE ...)
#   steps      what runs, in order, each a function step_NAME below:
#              build (configure and build), suite (ctest: every tier but
#              source, the checks of the source tree), cpu-suite (ctest:
#              the tiers whose verdict depends on the CPU, unit,
#              conformance and emulated), dataflow (ctest: the dataflow
#              tier alone), source (ctest: the source tier alone),
#              install, package, installed, fuzz, proofs, bochs, building,
#              docs
# A configuration is one row; a new step is one function.  The tiers are
# ctest labels (cmake/KcosTests.cmake, docs/testing.md).
matrix_table() {
  cat <<'EOF'
# name              | setup          | CMake                                                                                | env           | steps
source              |                | @gcc @light -DKCOS_TESTS_WITH_MPFR=OFF                                               |               | source
proofs              | proofs         | -                                                                                    |               | proofs
gcc-O3              |                | @release                                                                             |               | build suite install
gcc-O2              | package        | @gcc @debian-flags -DKCOS_BUILD_BENCHMARKS=OFF                                       |               | build suite package
gcc-asan-ubsan      |                | @gcc @asan-ubsan                                                                     |               | build suite
clang-O3            |                | @clang @release                                                                      |               | build suite
building            |                | -                                                                                    |               | building
gcc-O0              |                | @gcc @debug-O0 @light                                                                |               | build suite
clang-O0            |                | @clang @debug-O0 @light                                                              |               | build suite
gcc-O3-native       |                | @gcc @release -DCMAKE_CXX_FLAGS_RELEASE=-O3 -DCMAKE_CXX_FLAGS=-march=native @light   |               | build suite
clang-O3-native     |                | @clang @release -DCMAKE_CXX_FLAGS_RELEASE=-O3 -DCMAKE_CXX_FLAGS=-march=native @light |               | build suite
gcc-contract-fast   |                | @gcc @release "-DCMAKE_CXX_FLAGS=-march=native -ffp-contract=fast" @light            |               | build suite
clang-contract-fast |                | @clang @release "-DCMAKE_CXX_FLAGS=-march=native -ffp-contract=fast" @light          |               | build suite
x86-64-v4           |                | @gcc @release -DCMAKE_CXX_FLAGS=-march=x86-64-v4 @with-kcos @data-flow-self-test     |               | build suite
avx512-bochs        | bochs          | @gcc @release @light @harness-only                                                   |               | build bochs
gcc-Ofast           |                | @gcc @ofast @light                                                                   |               | build suite
clang-Ofast         |                | @clang @ofast @light                                                                 |               | build suite
gcc-tsan            |                | @gcc @tsan                                                                           | LD_BIND_NOW=1 | build suite
nehalem             | matrix         | @release "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;Nehalem" @light           |               | build suite
haswell             | matrix         | @release @haswell -DKCOS_BUILD_BENCHMARKS=OFF -DKCOS_BUILD_EXAMPLES=OFF              |               | build cpu-suite
x86-64-v4-haswell   | matrix         | @gcc @release -DCMAKE_CXX_FLAGS=-march=x86-64-v4 @with-kcos @haswell                 |               | build suite
windows-x86-64      | windows        | @windows                                                                             |               | build suite
wasm32              | wasm           | @wasm32                                                                              |               | build suite
i386                | cross-i386     | @cross -DKCOS_CROSS_ARCH=i386 @i386-twice                                            |               | build suite
armhf               | cross-armhf    | @cross -DKCOS_CROSS_ARCH=armhf                                                       |               | build suite
arm64               | cross-arm64    | @cross -DKCOS_CROSS_ARCH=arm64 @highway-headers @data-flow-self-test                 |               | build suite
ppc64el             | cross-ppc64el  | @cross -DKCOS_CROSS_ARCH=ppc64el                                                     |               | build suite
riscv64             | cross-riscv64  | @cross -DKCOS_CROSS_ARCH=riscv64                                                     |               | build suite
mips64el            | cross-mips64el | @cross -DKCOS_CROSS_ARCH=mips64el                                                    |               | build suite
s390x               | cross-s390x    | @cross -DKCOS_CROSS_ARCH=s390x                                                       |               | build suite
armel               | cross-armel    | @cross -DKCOS_CROSS_ARCH=armel                                                       |               | build suite
mipsel              | cross-mipsel   | @cross -DKCOS_CROSS_ARCH=mipsel                                                      |               | build suite
fuzz                |                | @fuzzer                                                                              |               | fuzz
packages-installed  | package        | -                                                                                    |               | installed
docs                | main           | -                                                                                    |               | docs
EOF
}
# armel fails (docs/portability.md): a configuration, run only when named.
named_only=(armel)

# The argument groups of the table, expanded (the shell's expansions
# included, when the row runs) where a row names them.
declare -A group
group[gcc]="-DCMAKE_CXX_COMPILER=g++"
group[clang]="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang"
# CMake's Release: -O3.  Alone (gcc-O3), with the default compiler (c++,
# g++ here), as docs/building.md and scripts/main.sh build; the rows that
# run that build's tests on emulated CPUs (nehalem, haswell) name no
# compiler either, so that they take gcc-O3's objects from ccache (which
# tells c++ from g++).
group[release]="-DCMAKE_BUILD_TYPE=Release"
group[debug-O0]="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0"
# Only what the main suites need; the rest only where used.
group[light]="-DKCOS_BUILD_TOOLS=OFF -DKCOS_BUILD_BENCHMARKS=OFF -DKCOS_BUILD_EXAMPLES=OFF"
# The suites and kcos with its tests, as a user's build for a -march has
# them (no benchmarks or examples: the O3 rows build those).
group[with-kcos]="-DKCOS_BUILD_BENCHMARKS=OFF -DKCOS_BUILD_EXAMPLES=OFF"
# The CPU that lacks the AVX-512 build (in the table of builds: qemu's
# Haswell, with AVX2 and FMA), emulated: what a machine without AVX-512
# sees, on any machine.
group[haswell]='"-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;$(qemu_cpu_lacking avx512)"'
# Debian's compiler and linker flags, hardening included, as the package
# build gets them (debian/rules; debhelper adds CPPFLAGS to the compilers'
# flags), and as debhelper's build type: -O2, from these flags alone.
# gcc-O2 builds what the package build does (debian/rules: no benchmarks).
group[debian-flags]='-DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$(debian_flags C)"
  "-DCMAKE_CXX_FLAGS=$(debian_flags CXX)" "-DCMAKE_EXE_LINKER_FLAGS=$(debian_flags LD)"
  "-DCMAKE_SHARED_LINKER_FLAGS=$(debian_flags LD)" "-DCMAKE_MODULE_LINKER_FLAGS=$(debian_flags LD)"'
# Undefined behaviour and memory errors (no benchmarks: nothing here runs
# them, and gcc-O3 and clang-O3 build them).
group[asan-ubsan]='-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$sanitize" "-DCMAKE_C_FLAGS=$sanitize"
  -DKCOS_BUILD_BENCHMARKS=OFF'
# The suite under ThreadSanitizer, every symbol bound at load time (the
# table's LD_BIND_NOW=1): the dispatch's choosers run before the runtime,
# in the programs linked statically and for the shared library (the C
# example).
group[tsan]='-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$tsan" "-DCMAKE_C_FLAGS=$tsan"
  -DKCOS_TESTS_WITH_MPFR=OFF -DKCOS_BUILD_TOOLS=OFF -DKCOS_BUILD_BENCHMARKS=OFF'
# A user's -Ofast build: the library keeps its exact arithmetic, and the
# program starts with flush-to-zero and denormals-are-zero set.  -Ofast
# alone: a Release build's -O3 after it would switch it off again.
# Its suite is not built (its test programs would start with flush-to-zero
# set); the data-flow check, which executes nothing, reads its library.
group[ofast]="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Ofast -DCMAKE_CXX_FLAGS_RELEASE= -DKCOS_BUILD_TESTS=OFF
  -DKCOS_CHECK_DATA_FLOW=ON"
# Windows x86-64 (MinGW-w64) under wine: the conformance program through
# the static library (both fma builds) and through the DLL, and the symbol
# checks.  WebAssembly under node: the same through the static library,
# result bits only (no flags there).  Neither builds the suite, which
# compares with the C library's cos.  The data-flow check has no reader of
# either, and says so.
group[windows]="-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
  -DKCOS_BUILD_TESTS=OFF -DKCOS_CHECK_DATA_FLOW=ON @light"
group[wasm32]="-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-emscripten.cmake -DCMAKE_BUILD_TYPE=Release
  -DKCOS_BUILD_TESTS=OFF -DKCOS_CHECK_DATA_FLOW=ON @light"
# A static cross build for a Debian architecture (-DKCOS_CROSS_ARCH), run
# under qemu-user: the library, the conformance program and the suite
# without MPFR.
group[cross]="-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-gnu-cross.cmake -DCMAKE_BUILD_TYPE=Release @light"
# i386 programs run on this CPU (FMA: the instruction) and again under
# qemu32 (no FMA: the library's software fma).
group[i386-twice]='-DCMAKE_CROSSCOMPILING_EMULATOR= "-DKCOS_ALSO_RUN_UNDER=qemu-i386;-cpu;qemu32"'

# The data-flow check's own test, a table of known-bad kernels compiled
# from this build's commands (tests/dataflow/known_bad.py), in one x86-64
# row and one cross row.
group[data-flow-self-test]="-DKCOS_DATA_FLOW_SELF_TEST=ON"
# Highway's headers alone (static dispatch needs no library), for a target
# whose sysroot has none.
group[highway-headers]='-DKCOS_USE_HIGHWAY=ON "-DKCOS_HWY_INCLUDE=$PWD/build/hwy-headers"'
# The library alone, and the compile commands (tests/bochs/run.sh
# --selftest compiles changed copies of its AVX-512 object with them).
group[harness-only]="-DKCOS_BUILD_TESTS=OFF -DKCOS_BUILD_CONFORMANCE=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON"
# The libFuzzer target (clang, ASan and UBSan).
group[fuzzer]='-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
  -DKCOS_BUILD_FUZZER=ON -DKCOS_BUILD_TESTS=OFF -DKCOS_BUILD_CONFORMANCE=OFF @light'
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
tsan="-fsanitize=thread -fno-omit-frame-pointer"

# The qemu CPU model that lacks the batch build $1, from the table of builds
# (lib/libm/src/k_cos_builds.def, read by cmake/KcosBuildTable.cmake).
qemu_cpu_lacking() {
  local cpu
  cpu=$(cmake -P cmake/KcosBuildTable.cmake | awk -F'|' -v build="$1" '$1 == build {print $5}')
  [[ -n $cpu ]] || { echo "test.sh: the table of builds names no qemu CPU that lacks the $1 build" >&2; return 1; }
  echo "$cpu"
}

# The flags dpkg-buildflags gives the package build (C, CXX or LD).
debian_flags() {
  local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
  case $1 in
    C) echo "$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" ;;
    CXX) echo "$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" ;;
    LD) dpkg-buildflags --get LDFLAGS ;;
  esac
}

# The table's rows, without comments, as NAME|SETUP|CMAKE|ENV|STEPS.
rows() { matrix_table | grep -v '^#' | sed 's/ *| */|/g; s/ *$//'; }
declare -A row_setup row_cmake row_env row_steps
names=()
while IFS='|' read -r name setup cmake env steps; do
  names+=("$name")
  row_setup[$name]=$setup row_cmake[$name]=$cmake row_env[$name]=$env row_steps[$name]=$steps
done < <(rows)

# The words of a CMake cell, argument groups expanded, into the array args.
expand_cmake() {
  local cell=$1 words
  while [[ $cell == *@* ]]; do
    local before=${cell%%@*} rest=${cell#*@}
    local key=${rest%%[ \"]*}
    [[ -n ${group[$key]+set} ]] || { echo "test.sh: no argument group @$key" >&2; exit 2; }
    cell="$before${group[$key]}${rest#"$key"}"
  done
  eval "words=($cell)"
  args=("${words[@]}")
}

case ${1:-} in
  --list)
    matrix_table
    echo
    echo "# argument groups"
    for key in $(printf '%s\n' "${!group[@]}" | sort); do
      printf '@%-16s %s\n' "$key" "$(tr -s ' \n' ' ' <<<"${group[$key]}")"
    done
    printf '%-17s %s\n' "\$sanitize" "$sanitize" "\$tsan" "$tsan"
    exit 0 ;;
  --names) printf '%s\n' "${names[@]}"; exit 0 ;;
esac

order=()
whole_matrix=0
if [[ $# -gt 0 ]]; then
  order=("$@")
else
  whole_matrix=1
  for name in "${names[@]}"; do
    [[ " ${named_only[*]} " == *" $name "* ]] || order+=("$name")
  done
fi
setup_jobs=(test)
for name in "${order[@]}"; do
  [[ -n ${row_steps[$name]+set} ]] || { echo "unknown configuration: $name (see --list)" >&2; exit 2; }
  # shellcheck disable=SC2206  # the jobs are words
  setup_jobs+=(${row_setup[$name]})
done
mapfile -t setup_jobs < <(printf '%s\n' "${setup_jobs[@]}" | awk '!seen[$0]++')
scripts/setup.sh "${setup_jobs[@]}"

jobs=$(nproc)
# The arm64 build uses Highway's headers (static dispatch needs no library).
mkdir -p build/hwy-headers
ln -sfn /usr/include/hwy build/hwy-headers/hwy

# Every build through ccache where it is installed (its cache in CCACHE_DIR
# as usual).  Paths under the checkout are hashed relative to it, so that
# another checkout shares the cache; the directory a build ran in is left
# out of the hash, at the cost of debug information naming another
# checkout's directory.
# -Werror is left out of the hash, in a namespace of the matrix's own, so
# that building.md's build (no -Werror) takes gcc-O3's objects; it only
# reads the cache (step_building), so every object stored there comes
# from a compilation that had -Werror, or from one whose command line no
# -Werror build shares (the package build's paths, GoogleTest's sources).
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_NAMESPACE=kcos-matrix CCACHE_IGNOREOPTIONS=-Werror
  ccache --zero-stats >/dev/null
else
  echo "ccache is not installed: every build compiles everything"
fi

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

# GoogleTest for a cross build's architecture, built once per run from
# Debian's sources with the same toolchain, and installed under
# build/googletest/ARCH; its CMake package's folder into the array gtest.
run_id="$$ $(date +%s)"
googletest_for() {
  local arch=$1 src=/usr/src/googletest dir=build/googletest/$1
  gtest=("-DGTest_DIR=$PWD/$dir/install/lib/cmake/GTest")
  [[ $(cat "$dir/run" 2>/dev/null) == "$run_id" ]] && return 0
  rm -rf "$dir"
  cmake -S "$src" -B "$dir/build" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/linux-gnu-cross.cmake" \
    "-DKCOS_CROSS_ARCH=$arch" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    "-DCMAKE_INSTALL_PREFIX=$PWD/$dir/install" >/dev/null &&
    cmake --build "$dir/build" -j "$jobs" --target install >/dev/null || return 1
  echo "$run_id" >"$dir/run"
}

# The steps: each takes the configuration's name, its build directory
# (build/test-NAME) and, in the array args, its CMake arguments.

step_build() {
  local name=$1 dir=$2 gtest=() arg
  for arg in "${args[@]}"; do
    if [[ $arg == -DKCOS_CROSS_ARCH=* ]]; then googletest_for "${arg#*=}" || return 1; fi
  done
  cmake -S . -B "$dir" -G Ninja -DKCOS_WARNINGS_AS_ERRORS=ON "${args[@]}" "${gtest[@]}" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}

# The tiers (ctest labels, cmake/KcosTests.cmake).
tiers="unit mpfr conformance emulated tool build dataflow packaging source"

# ctest with ARGS, after checking that every test of the build is in a
# tier (a label selection would pass over one that is not); then how each
# conformance run computed the fused steps, and its digest; last, into
# logs/NAME.not-run, what the run reported as not run (not_run_of).
run_ctest() {
  local name=$1 dir=$2 untiered
  shift 2
  # (NAME_NOT_BUILT: CMake's stand-in for a GoogleTest program not built.)
  untiered=$(ctest --test-dir "$dir" -N -LE "^(${tiers// /|})\$" | sed -n 's/^ *Test *#[0-9]*: //p' |
             grep -v '_NOT_BUILT$' || true)
  if [[ -n $untiered ]]; then
    echo "tests in no tier (cmake/KcosTests.cmake: kcos_tier, kcos_discover_tests):" $untiered >&2
    return 1
  fi
  local status=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure "$@" | tee "$dir/Testing/ctest-output.txt" || status=$?
  awk '/^[0-9]+\/[0-9]+ Test: /{test=$3} /^fused multiply-add:|^batch form:|^__kernel_cos_array is bound to|built but not run|^DataFlow: not run|^floating-point environment|^exception flags:|^(bits )?digest [0-9A-F]+ over/{print test ": " $0}' \
    "$dir/Testing/Temporary/LastTest.log"
  not_run_of "$dir" | sort -u >>"$logs/$name.not-run"
  return "$status"
}

# What a ctest run in DIR reported as not run, one line each: the reason
# each skipped test gave (the CPU gate's "built but not run: this CPU
# lacks ...", GoogleTest's skip message), and every line of a test's
# output that names something as not run.
not_run_of() {
  local dir=$1
  [[ -f $dir/Testing/Temporary/LastTest.log ]] || return 0
  awk '
    function report(line) { if (!(line in seen)) { seen[line] = 1; print line } }
    FNR == 1 { file++ }
    file == 1 && /^The following tests did not run:/ { listing = 1; next }
    file == 1 && listing && match($0, /^\t *[0-9]+ - /) {
      name = substr($0, RLENGTH + 1); sub(/ \([A-Za-z ]+\)$/, "", name); skipped[name] = 1; next }
    file == 1 { listing = 0; next }
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); reason = ""; next }
    /^Output:$/ { output = 1; after_skip = 0; next }
    /^<end of output>$/ {
      output = 0
      if (test in skipped) report(reason != "" ? reason : test ": skipped")
      next }
    !output { next }
    after_skip { if (reason == "") reason = $0; after_skip = 0 }
    /: Skipped$/ { after_skip = 1; next }
    /built but not run|(^|[^A-Za-z])[Nn]ot run( under| on|:)|^\[ NOT RUN  \] / {
      line = $0; sub(/^\[ NOT RUN  \] /, "not run: ", line)
      report(line)
      if (reason == "") reason = line
    }' "$dir/Testing/ctest-output.txt" "$dir/Testing/Temporary/LastTest.log"
}

# The suite, every tier but the checks of the source tree (the source
# step's).
step_suite() { run_ctest "$1" "$2" -LE '^source$'; }

# The tiers whose verdict depends on the CPU: for a build run on an
# emulated CPU, whose other tiers the same build's native rows run.
step_cpu-suite() { run_ctest "$1" "$2" -L '^(unit|conformance|emulated)$'; }

# The data-flow tier alone: it executes nothing the build made, so it runs
# on any CPU, the builds' own needing more of it included.
step_dataflow() { run_ctest "$1" "$2" -L '^dataflow$' --no-tests=error; }

# The checks that depend on no build (licences, versions, the docs' table
# of this matrix): configured, nothing built.
step_source() {
  cmake -S . -B "$2" -G Ninja "${args[@]}" >/dev/null && run_ctest "$1" "$2" -L '^source$' --no-tests=error
}

# The installed tree, as a user builds against it.
step_install() { scripts/check-install.sh "$2"; }

# The Debian source and binary packages, built and checked as files.
# Built without their tests: this configuration has just run them with the
# package build's own flags.
step_package() {
  DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" scripts/package.sh -Pnocheck &&
    tests/packaging/check-packages.sh
}

# The packages that step built, installed and checked in place.  They are
# installed system-wide, where another configuration's checks could find
# them instead of the build's own files: this step runs alone.
step_installed() {
  compgen -G "build/packages/*.deb" >/dev/null ||
    { echo "no packages in build/packages: run gcc-O2 first (scripts/test.sh gcc-O2 packages-installed)" >&2; return 1; }
  tests/packaging/check-installed.sh
}

# The fuzzer for KCOS_FUZZ_SECONDS (default 60) from the committed seeds;
# new inputs go to a scratch folder, the seeds stay as they are.
step_fuzz() {
  local dir=$2 work
  cmake -S . -B "$dir" -G Ninja -DKCOS_WARNINGS_AS_ERRORS=ON "${args[@]}" >/dev/null &&
    cmake --build "$dir" -j "$jobs" --target kcos_fuzzer || return 1
  write_fuzz_seeds "$dir/seeds"
  work=$(mktemp -d)
  "$dir/tests/fuzz/kcos_fuzzer" -max_total_time="${KCOS_FUZZ_SECONDS:-60}" -rss_limit_mb=4096 \
    -print_final_stats=1 "$work" "$dir/seeds" 2>&1 | tail -n 12
  local status=${PIPESTATUS[0]}
  rm -rf "$work"
  return "$status"
}

# The proofs and their self-test; the whole matrix may take their results
# from the cache of an earlier full run on the same inputs (proofs/run.sh),
# named on their own they run in full.
step_proofs() {
  local cached=()
  ((whole_matrix)) && cached=(--cached)
  proofs/run.sh "${cached[@]}" && proofs/run.sh "${cached[@]}" --selftest
}

# The library's AVX-512 batch build under Bochs, on an emulated AVX-512
# CPU whatever this one has (tests/bochs/run.sh), then the harness's
# self-test; the whole matrix may take their verdicts from the cache of an
# earlier run on the same inputs, named on their own they run in full.
step_bochs() {
  local cached=()
  ((whole_matrix)) && cached=(--cached)
  tests/bochs/run.sh "$2" "${cached[@]}" && tests/bochs/run.sh "$2" "${cached[@]}" --selftest
}

# docs/building.md's commands, run as written in a copy of the source;
# its compilations only read ccache (see above), and its ctest runs as
# many tests at a time as there are cores (CTEST_PARALLEL_LEVEL, as the
# other steps' -j).
step_building() { CCACHE_READONLY=1 CTEST_PARALLEL_LEVEL=$jobs scripts/check-building.sh; }

# The README's main job (on a small sample), in the build of its own
# configuration (gcc-O3: Release, g++) when there is one, its plot and
# table into this step's folder (out/ is the user's), then every path,
# link and command the README and docs/ name; last, so that the other
# configurations' build directories are there to check too.
step_docs() {
  local main=() out=$2/out
  [[ -f build/test-gcc-O3/CMakeCache.txt ]] && main=(--build build/test-gcc-O3)
  scripts/main.sh "${main[@]}" --out "$out" --samples 100000 >/dev/null &&
    KCOS_MAIN_BUILD=${main[1]:-build/main} KCOS_MAIN_OUT=$out scripts/check-docs.sh
}

# All the steps of configuration $1, in build/test-NAME; the steps that
# fail, into logs/NAME.failed.  A failed build or suite ends the row: the
# later steps need them.
run_row() {
  local name=$1 dir=build/test-$1 step env_words steps
  args=()
  [[ ${row_cmake[$name]} == - ]] || expand_cmake "${row_cmake[$name]}"
  read -r -a env_words <<<"${row_env[$name]}"
  read -r -a steps <<<"${row_steps[$name]}"
  rm -f "$logs/$name.failed" "$logs/$name.not-run"
  for step in "${steps[@]}"; do
    if ! (if ((${#env_words[@]})); then export "${env_words[@]}"; fi; "step_$step" "$name" "$dir"); then
      echo "$step" >>"$logs/$name.failed"
      [[ $step == build || $step == suite ]] && return 1
    fi
  done
  return 0
}

# The rows run KCOS_TEST_PARALLEL at a time (default 2), in the table's
# order, each with every core (-j): one row's serial parts (configuring,
# the longest test, the fuzzer) leave the cores to another.  Each row's
# output goes to build/logs/NAME.log and is shown whole when the row ends.
# A row with a step of alone_steps runs by itself, once every row before
# it has ended: docs checks their build directories, installed puts
# packages where other rows' checks could find them.  One row alone runs
# in the foreground.
alone_steps="docs installed"
logs=build/logs
mkdir -p "$logs"
parallel=${KCOS_TEST_PARALLEL:-2}
# out/ is the user's (scripts/main.sh's plot and table, scripts/bench.sh's
# curve): no step writes there, and the end of the run checks it.
out_files() { if [[ -d out ]]; then find out -type f -print0 | sort -z | xargs -0r sha256sum; fi; }
out_before=$(out_files)
failed=()
declare -A name_of started
running=0

# Waits for a row to end, and shows how it went and its output.
reap() {
  local pid status=0 name verdict
  wait -n -p pid || status=$?
  name=${name_of[$pid]}
  running=$((running - 1))
  verdict=passed
  if ((status != 0)) || [[ -s $logs/$name.failed ]]; then
    verdict="FAILED ($(paste -sd' ' "$logs/$name.failed" 2>/dev/null || echo "status $status"))"
    failed+=("$name")
  fi
  echo "=== $name: $verdict, $((SECONDS - started[$name])) s"
  cat "$logs/$name.log"
}

if ((${#order[@]} == 1)) || ((parallel <= 1)); then
  for name in "${order[@]}"; do
    echo "=== $name"
    status=0
    run_row "$name" 2>&1 | tee "$logs/$name.log" || status=$?
    if ((status != 0)) || [[ -s $logs/$name.failed ]]; then
      failed+=("$name ($(paste -sd' ' "$logs/$name.failed" 2>/dev/null))")
    fi
  done
else
  for name in "${order[@]}"; do
    alone=0
    for step in $alone_steps; do
      if [[ " ${row_steps[$name]} " == *" $step "* ]]; then alone=1; fi
    done
    if ((alone)); then
      while ((running > 0)); do reap; done
    fi
    while ((running >= parallel)); do reap; done
    started[$name]=$SECONDS
    run_row "$name" >"$logs/$name.log" 2>&1 &
    name_of[$!]=$name
    running=$((running + 1))
    if ((alone)); then reap; fi
  done
  while ((running > 0)); do reap; done
fi

if command -v ccache >/dev/null; then ccache --show-stats | grep -iE '^ *(hits|misses|cacheable|direct|preprocessed)' || true; fi
if [[ $(out_files) != "$out_before" ]]; then
  echo "the run changed out/, which is the user's: $(diff <(echo "$out_before") <(out_files) | grep '^[<>]' | paste -sd' ')"
  failed+=("out/")
fi

# What this machine could not run, per configuration, as its tests
# reported it (logs/NAME.not-run, run_ctest), also into logs/not-run.txt
# (.ci/run ends with it).
{
  echo "not run here, as each configuration's tests reported it:"
  none=1
  for name in "${order[@]}"; do
    [[ -s $logs/$name.not-run ]] || continue
    none=0
    sed "s/^/  $name: /" "$logs/$name.not-run"
  done
  if ((none)); then echo "  nothing: every test of every configuration run here ran"; fi
} >"$logs/not-run.txt"


# Which configurations' machine code the data-flow check read, and why
# not where it did not.
data_flow_summary() {
  local name log read=() line
  for name in "${order[@]}"; do
    [[ " ${row_steps[$name]} " == *" build "* ]] || continue
    log=$logs/$name.log
    [[ -f $log ]] || continue
    if line=$(grep -m1 -o 'DataFlow: not run on .*' "$log"); then
      echo "$name: $line"
    elif grep -q 'DataFlow\.EveryKernelBuildRunsTheModel .*Passed' "$log"; then
      read+=("$name")
    elif [[ " ${row_steps[$name]} " == *" cpu-suite "* ]]; then
      echo "$name: DataFlow: not run (its step runs only the tiers whose verdict depends on the CPU)"
    else
      echo "$name: DataFlow: not run (no data-flow test in this configuration)"
    fi
  done
  ((${#read[@]} == 0)) || echo "data-flow check read the machine code of: ${read[*]}"
}
data_flow_summary
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "FAILED configurations: ${failed[*]}"
  cat "$logs/not-run.txt"
  exit 1
fi
echo "all configurations passed: ${order[*]}"
cat "$logs/not-run.txt"
