#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the binary packages that scripts/package.sh built, together, and
# checks them in place: /usr/bin/kcos loads /usr/lib/<triplet>/libkcos.so.1
# and passes hardening-check, the installed library exports its two
# functions at KCOS_1.0 and nothing else, and the autopkgtest
# (debian/tests) passes with autopkgtest's null runner.  Packages that were
# not installed before are removed again afterwards.  Needs root (CI runs
# as root); without it, says so and checks nothing.
#   tests/packaging/check-installed.sh [PACKAGES_DIR]   (default build/packages)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
dir=${1:-build/packages}
if [[ $(id -u) -ne 0 ]]; then
  echo "installed-package check: skipped, it installs packages (run it as root, as CI does)"
  exit 0
fi
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -S Version)
packages=(libkcos1 libkcos-dev kcos)
fail() { echo "installed-package check: $*" >&2; exit 1; }
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# One check at a time on a machine shared by several checkouts.
exec 9>/var/lock/kcos-installed-package-check.lock
flock -w 1800 9 || fail "another check holds /var/lock/kcos-installed-package-check.lock"
installed_before=()
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
    installed_before+=("$p")
  fi
done
restore() {
  local added=() p
  for p in "${packages[@]}"; do
    [[ " ${installed_before[*]} " == *" $p "* ]] || added+=("$p")
  done
  if [[ ${#added[@]} -gt 0 ]]; then
    apt_get remove -y -qq "${added[@]}" >/dev/null || true
  fi
}
trap restore EXIT
debs=()
for p in "${packages[@]}"; do debs+=("./$dir/${p}_${version}_${arch}.deb"); done
apt_get install -y -qq --no-install-recommends --allow-downgrades "${debs[@]}" >/dev/null
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Version}' "$p") == "$version" ]] || fail "$p $version is not installed"
done
lib=/usr/lib/$triplet/libkcos.so.1

# (/lib is /usr/lib: the loader may name either.)
ldd /usr/bin/kcos | grep -E "libkcos\.so\.1 => (/usr)?/lib/$triplet/libkcos\.so\.1 " ||
  fail "/usr/bin/kcos does not load $lib"
# Debian 12's C start files (Scrt1.o, crti.o) carry no IBT/SHSTK property,
# so no program linked with them is marked for control-flow protection:
# hardening-check asks for it only where the toolchain can give it.
cf=()
if ! readelf -n "$(cc -print-file-name=Scrt1.o)" 2>/dev/null | grep 'x86 feature: IBT, SHSTK' >/dev/null; then
  cf=(--nocfprotection)
  echo "hardening-check ${cf[*]}: the C library's start files carry no control-flow protection"
fi
hardening-check "${cf[@]}" /usr/bin/kcos || fail "hardening-check /usr/bin/kcos"
# The library holds no local buffer for -fstack-protector-strong to guard
# (the x86 batch build keeps its partial vector in registers), and
# hardening-check reads the absence of __stack_chk_fail as no protection.
hardening-check "${cf[@]}" --nostackprotector "$lib" || fail "hardening-check $lib"
objdump -T "$lib" | grep -v '\*UND\*'
cmake -DLIBRARY="$lib" -DEXPECTED='__kernel_cos@@KCOS_1.0;__kernel_cos_array@@KCOS_1.0' \
      -P tests/check_exports.cmake

# The autopkgtest, on the installed packages (-B: build nothing).  Its own
# apt-get calls wait for the package lock too (APT_CONFIG stands for
# /etc/apt/apt.conf, so that file's settings come first).
apt_conf=$(mktemp)
{ cat /etc/apt/apt.conf 2>/dev/null || true; echo 'DPkg::Lock::Timeout "600";'; } >"$apt_conf"
APT_CONFIG=$apt_conf autopkgtest -B "$dir/kcos_$version.dsc" -- null || fail "the autopkgtest fails"
rm -f "$apt_conf"
echo "installed-package check: ${packages[*]} $version installed; kcos loads $lib and is hardened;" \
     "the exports and the autopkgtest pass"
