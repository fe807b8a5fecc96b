# SPDX-License-Identifier: MIT
# The Debian architectures the project builds for with Debian's cross
# compilers (g++-TRIPLET, the triplet from dpkg-architecture) and tests under
# qemu-user, by their Debian names.  Sourced by scripts/test.sh (one
# configuration each) and scripts/setup.sh (their compilers).
# shellcheck disable=SC2034  # used by the scripts that source it
kcos_cross_architectures=(i386 armhf arm64 ppc64el riscv64 mips64el s390x armel mipsel)
