#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build, tests and tools need, when run as
# root and something is missing.  Safe to run again: it installs nothing
# that is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev pkg-config
  libgtest-dev libbenchmark-dev libmpfr-dev libgmp-dev
  libcli11-dev gnuplot-nox fonts-dejavu-core
  libsleef-dev libhwy-dev
  python3
  dpkg-dev file help2man lintian
)
# Extra toolchains for the cross-platform matrix, only when asked for: a
# cross compiler per Debian architecture, dpkg-architecture for the names,
# GoogleTest's sources to build it for each target, and qemu-user.
if [[ "${KCOS_SETUP_MATRIX:-0}" == 1 ]]; then
  packages+=(qemu-user dpkg-dev googletest
             g++-i686-linux-gnu g++-arm-linux-gnueabihf g++-aarch64-linux-gnu
             g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu g++-mips64el-linux-gnuabi64
             g++-s390x-linux-gnu g++-arm-linux-gnueabi g++-mipsel-linux-gnu)
fi
if [[ "${KCOS_SETUP_PROOFS:-0}" == 1 ]]; then
  packages+=(gappa coq libcoq-gappa libcoq-flocq libcoq-interval)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them (as root: apt-get install ${missing[*]}) and run again" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
