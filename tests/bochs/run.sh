#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the library's AVX-512 batch build on an emulated AVX-512 CPU
# (Bochs's Skylake-X, bochsrc), whatever the host CPU: the harness
# (harness.cpp), linked with the build's libkcos.a into an image that
# boots with no operating system (boot.S), checks that build against the
# library's FMA build of the scalar kernel and prints both conformance
# digests on the serial port; they must be the committed ones
# (tests/conformance/expected_digest.txt, expected_bits_digest.txt).
#   tests/bochs/run.sh BUILD             BUILD: a build tree of x86-64 with
#                                        the AVX-512 batch build
#   tests/bochs/run.sh BUILD --selftest  shows that the run fails on a CPU
#                                        without AVX-512 and on each of the
#                                        AVX-512 build's changed copies below
#   tests/bochs/run.sh BUILD --cached [--selftest]
#                                        the same, or the verdict of an
#                                        earlier run on the same inputs
# --selftest needs BUILD configured with CMAKE_EXPORT_COMPILE_COMMANDS=ON:
# each changed copy of k_cos_array_simd.cpp is compiled as the build
# compiled the AVX-512 object.  Everything it writes is under BUILD/bochs*,
# except the cache.
#
# The cache: a run (or self-test) that passes keeps what the harness
# printed under ${XDG_CACHE_HOME:-$HOME/.cache}/kcos/bochs/KEY, KEY a hash
# of every input: the images Bochs boots (the harness and the library's
# objects, byte for byte), this script, bochsrc, the committed digests and
# the versions of Bochs and its BIOS.  Only --cached reads it; without an
# entry for these inputs (a fresh machine, an empty cache folder, any byte
# changed) it runs in full.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: tests/bochs/run.sh BUILD [--cached] [--selftest]}
shift
mode=run cached=0
for arg in "$@"; do
  case $arg in
    --selftest) mode=selftest ;;
    --cached) cached=1 ;;
    *) echo "usage: tests/bochs/run.sh BUILD [--cached] [--selftest]" >&2; exit 2 ;;
  esac
done
scripts/setup.sh bochs
archive=$build/lib/libm/libkcos.a
[[ -f $archive ]] || { echo "bochs: no $archive: build the library first" >&2; exit 2; }
if ! nm "$archive" | grep -w 'T __kcos_kernel_cos_array_avx512' >/dev/null; then
  echo "bochs: $archive has no AVX-512 batch build (KCOS_USE_HIGHWAY and KCOS_AVX512, on x86-64)" >&2
  exit 2
fi
want_full=$(grep -v '^#' tests/conformance/expected_digest.txt)
want_bits=$(grep -v '^#' tests/conformance/expected_bits_digest.txt)
work=$build/bochs
# What Bochs may take per run; the harness takes about 10 s on this
# project's machines.
limit=600
# The disk: one cylinder of 16 heads and 63 sectors.
disk_bytes=$((16 * 63 * 512))
cxx=${CXX:-g++}
# Through the matrix's compiler launcher (ccache), when it has one.
read -r -a launcher <<<"${CMAKE_CXX_COMPILER_LAUNCHER:-}"
bochsrc=$PWD/tests/bochs/bochsrc

# The harness's objects, compiled for x86-64's baseline (no AVX: nothing of
# the harness's own touches the vector state under test), for no operating
# system: no C library, no exceptions, no red zone (the processor's
# exceptions use the same stack), nothing that needs a run-time library.
harness_flags=(-std=c++20 -O2 -march=x86-64 -ffp-contract=off -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-stack-protector -fno-pic -fno-pie -mno-red-zone
  -fno-threadsafe-statics -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror
  -Itests/bochs -Itests/conformance -Isupport/portable -Ilib/libm/src/internal)
compile_harness() {
  local obj=$work/objects f
  mkdir -p "$obj"
  for f in boot.S harness.cpp machine.cpp runtime.cpp; do
    "${launcher[@]}" "$cxx" "${harness_flags[@]}" -c "tests/bochs/$f" -o "$obj/${f%.*}.o"
  done
}

# DIR/harness.img: the harness, then OBJECTS (each ahead of the archive,
# so that an object named here replaces the archive's), the archive and
# the compiler's runtime library.
link_image() {
  local dir=$1 obj=$work/objects
  shift
  mkdir -p "$dir"
  "$cxx" -static -nostdlib -no-pie -Wl,--no-dynamic-linker -Wl,-T,tests/bochs/image.ld -Wl,--build-id=none \
    -Wl,--no-warn-rwx-segments -o "$dir/harness.elf" "$obj/boot.o" "$obj/harness.o" "$obj/machine.o" \
    "$obj/runtime.o" "$@" "$archive" "$("$cxx" -print-libgcc-file-name)"
  objcopy -O binary "$dir/harness.elf" "$dir/harness.img"
  truncate -s "$disk_bytes" "$dir/harness.img"
}

# Boots DIR/harness.img under Bochs with bochsrc and OPTIONS (bochsrc lines
# that replace its own); the harness's output into DIR/serial.txt.  Fails
# only when Bochs did not end within the limit.
boot() {
  local dir=$1 rc=0 start=$SECONDS
  shift
  rm -f "$dir/serial.txt" "$dir/harness.img.lock"
  # Debian's Bochs starts in its debugger: "c" continues.
  echo c >"$dir/continue.rc"
  (cd "$dir" && TERM=dumb timeout "$limit" bochs -q -f "$bochsrc" -rc continue.rc "$@" \
    </dev/null >bochs.out 2>&1) || rc=$?
  touch "$dir/serial.txt"
  if ((rc == 124)); then
    echo "bochs: $dir: Bochs did not end within $limit s (its log: $dir/bochs.log)" >&2
    return 1
  fi
  echo "$((SECONDS - start))" >"$dir/seconds"
}

# The key of the cache for the images named: a hash of every input, or
# nothing (and no cache) where the versions of Bochs cannot be read.
inputs_key() {
  local versions f
  versions=$(dpkg-query -W -f='${Package} ${Version}\n' bochs bochsbios vgabios bochs-term 2>/dev/null) || return 0
  {
    echo "$versions"
    for f in tests/bochs/run.sh tests/bochs/bochsrc tests/conformance/expected_digest.txt \
             tests/conformance/expected_bits_digest.txt "$@"; do
      sha256sum <"$f"
    done
  } | sha256sum | cut -d' ' -f1
}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kcos/bochs

# With --cached, what a run that passed on these inputs printed.
from_cache() {
  local entry=$cache/$1
  ((cached)) && [[ -n $1 && -f $entry/summary.txt ]] || return 1
  echo "bochs: not run again: the result of the run of $(cat "$entry/date") on these inputs" \
       "($entry; without --cached it runs in full)"
  cat "$entry/summary.txt"
}

# Keeps FILE as the summary of the entry KEY, written whole before it is seen.
remember() {
  local key=$1 file=$2 new
  [[ -n $key ]] || return 0
  mkdir -p "$cache"
  new=$(mktemp -d "$cache/.new.XXXXXX")
  cp "$file" "$new/summary.txt"
  date -u '+%Y-%m-%d %H:%M UTC' >"$new/date"
  rm -rf "${cache:?}/$key"
  mv "$new" "$cache/$key" 2>/dev/null || rm -rf "$new"  # another run got there first
}

# ---- The self-test ----
# The AVX-512 object compiled again from a changed copy of its source, one
# change at a time (each one that the FMA, AVX2 and portable builds do not
# share: only this object is rebuilt), and the unchanged image on a CPU
# without AVX-512.  Each run must fail, with the line the harness names
# the failure in.
mutations=(
  "narrow-threshold|s/kcos::kNarrowBelow - 1/kcos::kNarrowBelow/"
  "tail-mask|s/const V xs = hn::IfThenZeroElse(/const V xs = hn::IfThenElseZero(/"
  "fixed-split-word|s/kcos::kFixedSplitHighWord)/kcos::kFixedSplitHighWord + 1)/"
  "split-term|s/hn::Set(d32, kcos::kQuarterStep)/hn::Set(d32, kcos::kQuarterStep + 1)/"
)

# The build's command line for the AVX-512 object, with SOURCE and OUTPUT
# in place of its own, run in the build's folder (through the launcher).
compile_like_the_build() {
  python3 - "$build/compile_commands.json" "$1" "$2" "${launcher[@]}" <<'EOF'
import json, shlex, subprocess, sys
commands, source, output, *launcher = sys.argv[1:]
for entry in json.load(open(commands)):
    words = launcher + shlex.split(entry["command"])
    if "kcos_simd_avx512.dir/" not in words[words.index("-o") + 1]:
        continue
    words[words.index("-o") + 1] = output
    words[words.index("-c") + 1] = source
    sys.exit(subprocess.run(words, cwd=entry["directory"]).returncode)
sys.exit("bochs: " + commands + " has no command for the AVX-512 object")
EOF
}

if [[ $mode == selftest ]]; then
  [[ -f $build/compile_commands.json ]] ||
    { echo "bochs: --selftest needs $build configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2; exit 2; }
  start=$SECONDS
  compile_harness
  link_image "$work"
  scratch=$build/bochs-selftest
  rm -rf "$scratch"
  images=()
  for m in "${mutations[@]}"; do
    name=${m%%|*} dir=$scratch/${m%%|*}
    mkdir -p "$dir"
    sed "${m#*|}" lib/libm/src/k_cos_array_simd.cpp >"$dir/k_cos_array_simd.cpp"
    if cmp -s lib/libm/src/k_cos_array_simd.cpp "$dir/k_cos_array_simd.cpp"; then
      echo "bochs: selftest: the change $name (${m#*|}) changes nothing in k_cos_array_simd.cpp" >&2
      exit 1
    fi
    compile_like_the_build "$PWD/$dir/k_cos_array_simd.cpp" "$PWD/$dir/avx512.o"
    link_image "$dir" "$dir/avx512.o"
    images+=("$dir/harness.img")
  done
  key=$(inputs_key "$work/harness.img" "${images[@]}")
  if [[ -n $key ]] && from_cache "$key-selftest"; then exit 0; fi
  # The runs, as many at once as there are cores.
  mkdir -p "$scratch/no-avx512"
  cp "$work/harness.img" "$scratch/no-avx512/"
  runs=(no-avx512 "${mutations[@]%%|*}")
  for name in "${runs[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
    if [[ $name == no-avx512 ]]; then
      boot "$scratch/$name" "cpu: model=corei7_haswell_4770" &
    else
      boot "$scratch/$name" &
    fi
  done
  wait || true
  summary=$scratch/summary.txt
  : >"$summary"
  failed=0
  for name in "${runs[@]}"; do
    serial=$scratch/$name/serial.txt
    if [[ $name == no-avx512 ]]; then
      what="the image on a Haswell CPU (AVX2, no AVX-512)"
      expected="this CPU lacks AVX-512 F"
    else
      what="the AVX-512 build changed: $name"
      expected="^FAIL "
    fi
    if grep -a "harness: FAILED" "$serial" >/dev/null && grep -a -m1 "$expected" "$serial" >/dev/null; then
      echo "selftest: $what: failed as it must, in $(cat "$scratch/$name/seconds" 2>/dev/null || echo '?') s:" \
           "$(grep -a -m1 "$expected" "$serial" | tr -d '\r')" | tee -a "$summary"
    else
      echo "selftest: $what should have failed with \"$expected\"; the harness printed:" >&2
      tr -d '\r' <"$serial" >&2
      failed=1
    fi
  done
  ((failed == 0)) || exit 1
  echo "selftest: passed in $((SECONDS - start)) s" | tee -a "$summary"
  remember "$key-selftest" "$summary"
  exit 0
fi

# ---- The run ----
start=$SECONDS
compile_harness
link_image "$work"
key=$(inputs_key "$work/harness.img")
if [[ -n $key ]] && from_cache "$key"; then exit 0; fi
boot "$work"
tr -d '\r' <"$work/serial.txt" >"$work/summary.txt"
cat "$work/summary.txt"
verdict=passed
grep -x "harness: passed" "$work/summary.txt" >/dev/null || verdict=FAILED
if ! grep -x "bits digest $want_bits over [0-9]* inputs" "$work/summary.txt" >/dev/null; then
  echo "bochs: the bits digest is not the committed $want_bits"
  verdict=FAILED
fi
if ! grep -x "digest $want_full over [0-9]* inputs" "$work/summary.txt" >/dev/null; then
  echo "bochs: the digest is not the committed $want_full"
  verdict=FAILED
fi
# Bochs's log starts each line with the count of instructions emulated.
instructions=$(grep -a 'Shutdown port' "$work/bochs.log" | grep -o '^[0-9]*' | head -n 1 | sed 's/^0*//')
echo "bochs: $verdict: Bochs ran $(cat "$work/seconds") s (${instructions:-?} instructions), in all" \
     "$((SECONDS - start)) s" | tee -a "$work/summary.txt"
[[ $verdict == passed ]] || { echo "bochs: Bochs's own log: $work/bochs.log" >&2; exit 1; }
remember "$key" "$work/summary.txt"
