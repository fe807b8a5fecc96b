#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the named jobs need, when run as root and
# something is missing; otherwise names what is missing.  Each script asks
# for its own jobs, so the main job installs no test or packaging tools.
# Safe to run again: it installs nothing that is already there.
#   scripts/setup.sh JOB...          main test bench memory package matrix cross-ARCH windows wasm proofs bochs
#   scripts/setup.sh --list JOB...   the packages the jobs need, one a line (installs nothing)
# "package" also installs debian/control's build dependencies; "cross-ARCH"
# is "matrix" and Debian's cross compiler for the Debian architecture ARCH
# (cross-armhf, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

# What each job needs, from the components it builds: each component, and
# each job, needs Debian packages and other components (a word that names
# one), so that a package is named once, with the component that needs it,
# and every job that builds that component gets it.
declare -A needs
# The components.
needs[compiler]="g++ cmake ninja-build pkg-config"
# libkcos, with the batch form's SIMD builds (Highway's headers), as the
# package builds it.
needs[library]="compiler libhwy-dev"
needs[mpfr]="libmpfr-dev libgmp-dev"
needs[kcos]="library mpfr libcli11-dev"
needs[man-page]="help2man"
needs[plot]="gnuplot-nox fonts-dejavu-core"
# The GoogleTest suite (with nlohmann::json to read kcos's JSON reports
# back), and Python for the data-flow check of the compiled kernel and the
# documentation's figures.
needs[suite]="library mpfr libgtest-dev nlohmann-json3-dev python3"
needs[benchmarks]="library mpfr libbenchmark-dev libsleef-dev"
# clang and its fuzzer runtime.
needs[clang-toolchain]="clang libclang-rt-dev"
# The jobs.
# scripts/main.sh: the library and kcos as the package builds them (the
# man page too), the sweep against MPFR and its plot.
needs[main]="library kcos man-page plot"
# scripts/test.sh: everything main builds, the suites, the benchmarks
# built, clang, the licence check, and ccache, which every build of the
# matrix goes through.
needs[test]="main suite benchmarks clang-toolchain licensecheck ccache"
# scripts/sweep-memory.sh: the main job's build, measured by GNU time.
needs[memory]="main time"
# scripts/bench.sh: the benchmarks and their peers, the plot.
needs[bench]="main benchmarks"
# scripts/package.sh and the package checks: dpkg-buildpackage, lintian,
# hardening-check (devscripts), the autopkgtest runner.
needs[package]="build-essential dpkg-dev debhelper lintian devscripts autopkgtest"
# The cross-platform matrix: dpkg-architecture for the names, GoogleTest's
# sources to build it for each target, qemu-user; each cross-ARCH job adds
# (below) the cross compiler for ARCH.
needs[matrix]="qemu-user dpkg-dev googletest"
# Windows (scripts/test.sh windows-x86-64): the MinGW-w64 compiler (posix
# threads) and wine to run its programs.
needs[windows]="g++-mingw-w64-x86-64-posix wine wine64"
# WebAssembly (scripts/test.sh wasm32): emscripten, and the acorn module its
# link step runs under node.
needs[wasm]="emscripten node-acorn"
# proofs/run.sh: the provers, a compiler for the program that hands them the
# constants, and Python for the check that the Gappa scripts are the Coq
# model (util-linux's setarch, which runs Gappa without address-space
# randomisation, is on every Debian system).
needs[proofs]="g++ gappa coq libcoq-gappa libcoq-flocq libcoq-interval python3"
# tests/bochs/run.sh: Bochs (an AVX-512 CPU, emulated) with its BIOS, its
# VGA BIOS and its terminal display (no window), the compiler and binutils
# for the harness's image, Python for the self-test's compile command.
needs[bochs]="bochs bochsbios vgabios bochs-term g++ binutils python3"
jobs="main test bench memory package matrix cross-ARCH windows wasm proofs bochs"

# Adds to the array packages the Debian packages that WORD needs (a
# component or a job: what it needs, recursively; anything else, or the
# job's own name among its needs, is a package).
add_packages_of() {
  local word depth=${2:-0}
  ((depth < 8)) || { echo "setup.sh: components that need each other: $1" >&2; exit 2; }
  if [[ -z ${needs[$1]+set} ]]; then packages+=("$1"); return; fi
  for word in ${needs[$1]}; do
    if [[ $word == "$1" ]]; then packages+=("$word"); else add_packages_of "$word" $((depth + 1)); fi
  done
}

list_only=0
if [[ ${1:-} == --list ]]; then list_only=1; shift; fi
[[ $# -gt 0 ]] || { echo "usage: scripts/setup.sh [--list] JOB... ($jobs)" >&2; exit 2; }
packages=()
cross=()
for job in "$@"; do
  if [[ $job == cross-?* ]]; then
    cross+=("${job#cross-}")
    job=matrix
  fi
  [[ -n ${needs[$job]:-} ]] || { echo "setup.sh: unknown job '$job' ($jobs)" >&2; exit 2; }
  add_packages_of "$job"
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
if ((list_only)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }
is_root() { [[ $(id -u) -eq 0 ]]; }
updated=0
update_once() {
  if ((updated == 0)); then apt_get update -qq; updated=1; fi
}

# Installs those of the packages named that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if ! is_root; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them (as root: apt-get install ${missing[*]}) and run again" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  update_once
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# One installation at a time on a machine shared by several checkouts
# (apt's own lock makes a second one fail rather than wait its turn).
if is_root; then
  exec 8>/var/lock/kcos-setup.lock
  flock -w 1800 8 || { echo "setup.sh: another set-up holds /var/lock/kcos-setup.lock" >&2; exit 1; }
fi
install_missing "${packages[@]}"
# Debian's cross compiler for an architecture is g++-TRIPLET, the GNU
# triplet dpkg-architecture gives it (installed above).
if [[ ${#cross[@]} -gt 0 ]]; then
  compilers=()
  for arch in "${cross[@]}"; do
    triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null) ||
      { echo "setup.sh: dpkg-architecture does not know the architecture '$arch'" >&2; exit 2; }
    compilers+=("g++-$triplet")
  done
  install_missing "${compilers[@]}"
fi
# The package build's own dependencies, as debian/control states them.
if [[ " $* " == *" package "* ]] && ! dpkg-checkbuilddeps 2>/dev/null; then
  if ! is_root; then
    dpkg-checkbuilddeps || true
    echo "install them (as root: apt-get build-dep ./) and run again" >&2
    exit 1
  fi
  echo "installing the build dependencies of debian/control" >&2
  update_once
  apt_get build-dep -y -qq --no-install-recommends ./ >/dev/null
fi
