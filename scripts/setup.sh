#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build, tests and tools need, when run as
# root and something is missing.  Safe to run again: it installs nothing
# that is already there.
set -euo pipefail
source "$(dirname "$0")/cross-architectures.sh"

packages=(
  cmake ninja-build g++ clang libclang-rt-dev pkg-config
  libgtest-dev libbenchmark-dev libmpfr-dev libgmp-dev
  libcli11-dev gnuplot-nox fonts-dejavu-core
  libsleef-dev libhwy-dev
  dpkg-dev file help2man lintian
)
# Extra toolchains for the cross-platform matrix, only when asked for:
# dpkg-architecture for the names, GoogleTest's sources to build it for
# each target, qemu-user, and (below) a cross compiler per architecture.
if [[ "${KCOS_SETUP_MATRIX:-0}" == 1 ]]; then
  packages+=(qemu-user dpkg-dev googletest)
fi
if [[ "${KCOS_SETUP_PROOFS:-0}" == 1 ]]; then
  packages+=(gappa sollya coq libcoq-gappa libcoq-flocq)
fi

# Installs those of the packages named that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them (as root: apt-get install ${missing[*]}) and run again" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing "${packages[@]}"
# Debian's cross compiler for an architecture is g++-TRIPLET, the GNU
# triplet dpkg-architecture gives it (installed above).
if [[ "${KCOS_SETUP_MATRIX:-0}" == 1 ]]; then
  compilers=()
  for arch in "${kcos_cross_architectures[@]}"; do
    compilers+=("g++-$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)")
  done
  install_missing "${compilers[@]}"
fi
