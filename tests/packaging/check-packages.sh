#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the packages that scripts/package.sh built, without installing
# them: the source package (its files are the project's own, nothing the
# build made), each binary package's files and control members
# (package-contents.txt), the control fields, the ABI the shared library
# exports, the symbols, shlibs and triggers files, and that no packaged
# binary carries a run path.
# tests/packaging/check-installed.sh then checks them installed.
#   tests/packaging/check-packages.sh [PACKAGES_DIR]   (default build/packages)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
dir=${1:-build/packages}
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -S Version)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

for f in kcos_"$version".dsc kcos_"$version".tar.xz kcos_"$version"_"$arch".changes \
         kcos_"$version"_"$arch".buildinfo; do
  [[ -f $dir/$f ]] || fail "no $f in $dir"
done
packages=(libkcos1 libkcos-dev kcos libkcos1-dbgsym kcos-dbgsym)
declare -A deb
for p in "${packages[@]}"; do
  deb[$p]=$dir/${p}_${version}_${arch}.deb
  [[ -f ${deb[$p]} ]] || fail "no ${deb[$p]##*/} in $dir"
done

# The source package holds the project's files (in a git tree, those in
# git's index; dpkg-source leaves out git's own, such as .gitignore) and
# nothing else.
[[ $(sed -n 's/^Format: //p' "$dir/kcos_$version.dsc") == "3.0 (native)" ]] || fail "the .dsc is not 3.0 (native)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  diff -u <(git ls-files --cached | grep -v '\(^\|/\)\.git' |
            while read -r f; do [[ -e $f ]] && echo "$f"; done | sort) \
          <(tar -tJf "$dir/kcos_$version.tar.xz" | sed -n "s|^kcos-$version/\(.*[^/]\)$|\1|p" | sort) ||
    fail "kcos_$version.tar.xz does not hold exactly the project's files (- missing, + extra)"
fi

# Files, links and control members: exactly the listed ones.
for p in "${packages[@]}"; do
  want=$(sed "s/@TRIPLET@/$triplet/" "$here/package-contents.txt" | awk -v p="$p" '$1 == p' |
         tr -s ' ' | sort)
  got=$( { dpkg-deb -c "${deb[$p]}" | awk -v p="$p" '$1 !~ /^d/ { $3 = $4 = $5 = ""; print p, $0 }'
           dpkg-deb --ctrl-tarfile "${deb[$p]}" | tar -t | sed -n "s|^\./\(.\)|$p control - \1|p"
         } | sed 's|/\.build-id/[0-9a-f]\{2\}/[0-9a-f]\{38\}\.debug$|/.build-id/@BUILD_ID@.debug|' |
         tr -s ' ' | sort)
  diff -u <(echo "$want") <(echo "$got") || fail "$p: files differ from package-contents.txt"
done

# Control fields (extended regular expressions, the whole value).
v=${version//./\\.}
while read -r p field pattern; do
  [[ -z $p || $p == \#* ]] && continue
  value=$(dpkg-deb -f "${deb[$p]}" "$field")
  [[ $value =~ ^($pattern)$ ]] || fail "$p: $field is '$value', want /$pattern/"
done <<EOF
# package        field         value
libkcos1         Source        kcos
libkcos1         Section       libs
libkcos1         Priority      optional
libkcos1         Architecture  $arch
libkcos1         Multi-Arch    same
libkcos1         Depends       libc6 \(>= [0-9.]+\)
libkcos-dev      Section       libdevel
libkcos-dev      Multi-Arch    same
libkcos-dev      Version       $v
libkcos-dev      Depends       libkcos1 \(= $v\)
kcos             Section       math
kcos             Version       $v
kcos             Depends       .*libkcos1 \(>= $v\).*
kcos             Depends       .*libmpfr6 \(>= [^)]*\).*
kcos             Recommends    gnuplot-nox \| gnuplot
libkcos1-dbgsym  Depends       libkcos1 \(= $v\)
kcos-dbgsym      Depends       kcos \(= $v\)
EOF
for p in "${packages[@]}"; do
  [[ $(dpkg-deb -f "${deb[$p]}" Maintainer) == *' <'*@*'>' ]] || fail "$p: no Maintainer address"
  [[ -n $(dpkg-deb -f "${deb[$p]}" Description) ]] || fail "$p: no Description"
done
control() { dpkg-deb --ctrl-tarfile "${deb[libkcos1]}" | tar -xO "./$1" | grep -v '^#'; }
[[ $(control shlibs) == "libkcos 1 libkcos1 (>= $version)" ]] || fail "libkcos1: shlibs is '$(control shlibs)'"
[[ $(control triggers) == "activate-noawait ldconfig" ]] || fail "libkcos1: triggers is '$(control triggers)'"
diff -u <(grep -v '^#' debian/libkcos1.symbols) <(control symbols) || fail "libkcos1: symbols differ from debian/libkcos1.symbols"

# The packaged library's ABI: its two functions at KCOS_1.0, nothing else.
dpkg-deb -x "${deb[libkcos1]}" "$scratch/root"
cmake -DLIBRARY="$scratch/root/usr/lib/$triplet/libkcos.so.1" \
      -DEXPECTED='__kernel_cos@@KCOS_1.0;__kernel_cos_array@@KCOS_1.0' -P tests/check_exports.cmake

# Installed in /usr, where the loader looks by itself, nothing needs a run
# path (a private prefix's kcos has one: scripts/check-install.sh).
dpkg-deb -x "${deb[kcos]}" "$scratch/root"
for binary in "$scratch/root/usr/lib/$triplet/libkcos.so.1" "$scratch/root/usr/bin/kcos"; do
  if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)'; then fail "${binary#"$scratch/root"} has a run path"; fi
done
echo "package check: ${deb[*]##*/}: files, fields and ABI as expected, no run path; the source package holds the project's files"
