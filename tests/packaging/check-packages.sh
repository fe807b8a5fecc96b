#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian packages that scripts/package.sh built, without installing
# anything into the system: each package's files and control members
# (package-contents.txt), its control fields, lintian, and the C example
# built against the packages' contents extracted into a scratch directory,
# with the shared library, with libkcos.a and -lm, and statically through
# pkg-config --static.
#   tests/packaging/check-packages.sh [PACKAGES_DIR]   (default build/packages)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
dir=${1:-build/packages}
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

packages=(libkcos1 libkcos-dev kcos)
declare -A deb
for p in "${packages[@]}"; do
  files=("$dir/${p}"_*_"$arch".deb)
  [[ ${#files[@]} -eq 1 && -f ${files[0]} ]] || fail "want one ${p}_*_$arch.deb in $dir, found: ${files[*]}"
  deb[$p]=${files[0]}
done
version=$(dpkg-deb -f "${deb[libkcos1]}" Version)

# Files, links and control members: exactly the listed ones.
for p in "${packages[@]}"; do
  want=$(sed "s/@TRIPLET@/$triplet/" "$here/package-contents.txt" | awk -v p="$p" '$1 == p' |
         tr -s ' ' | sort)
  got=$( { dpkg-deb -c "${deb[$p]}" | awk -v p="$p" '$1 !~ /^d/ { $3 = $4 = $5 = ""; print p, $0 }'
           dpkg-deb --ctrl-tarfile "${deb[$p]}" | tar -t | sed -n "s|^\./\(.\)|$p control - \1|p"
         } | tr -s ' ' | sort)
  diff -u <(echo "$want") <(echo "$got") || fail "$p: files differ from package-contents.txt"
done

# Control fields (extended regular expressions, the whole value).
while read -r p field pattern; do
  [[ -z $p || $p == \#* ]] && continue
  value=$(dpkg-deb -f "${deb[$p]}" "$field")
  [[ $value =~ ^($pattern)$ ]] || fail "$p: $field is '$value', want /$pattern/"
done <<EOF
# package   field         value
libkcos1    Package       libkcos1
libkcos1    Section       libs
libkcos1    Priority      optional
libkcos1    Architecture  $arch
libkcos1    Depends       libc6 \(>= [0-9.]+\)
libkcos-dev Section       libdevel
libkcos-dev Version       ${version//./\\.}
libkcos-dev Depends       libkcos1 \(= ${version//./\\.}\)
kcos        Section       math
kcos        Version       ${version//./\\.}
kcos        Depends       .*libmpfr6 \(>= [^)]*\).*
kcos        Recommends    gnuplot-nox \| gnuplot
EOF
for p in "${packages[@]}"; do
  [[ $(dpkg-deb -f "${deb[$p]}" Maintainer) == *'<'*@*'>' ]] || fail "$p: no Maintainer address"
  [[ -n $(dpkg-deb -f "${deb[$p]}" Description) ]] || fail "$p: no Description"
done
control() { dpkg-deb --ctrl-tarfile "${deb[libkcos1]}" | tar -xO "./$1"; }
[[ $(control shlibs) == "libkcos 1 libkcos1 (>= $version)" ]] || fail "libkcos1: shlibs is '$(control shlibs)'"
[[ $(control triggers) == "activate-noawait ldconfig" ]] || fail "libkcos1: triggers is '$(control triggers)'"

if command -v lintian >/dev/null; then
  # Not for Debian's archive, so there is no ITP bug to close.
  lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "${deb[@]}" 2>/dev/null ||
    fail "lintian reports errors or warnings"
else
  fail "lintian is missing (scripts/setup.sh installs it)"
fi

# The packages' contents, unpacked side by side into a scratch root.
root=$scratch/root
for p in "${packages[@]}"; do dpkg-deb -x "${deb[$p]}" "$root"; done
lib=$root/usr/lib/$triplet
soname=$(readelf -d "$lib/libkcos.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libkcos.so.1 ]] || fail "SONAME is '$soname', the package is named for libkcos.so.1"
pc() { PKG_CONFIG_PATH=$lib/pkgconfig pkg-config "$@" kcos | xargs; }
# Installed in /usr, the pkg-config file adds no flags for the system directories.
[[ $(pc --cflags --libs) == "-lkcos" ]] || fail "pkg-config --cflags --libs kcos: '$(pc --cflags --libs)'"

check_c=$here/run-c-example.sh
cc_c11=(cc -std=c11 -Wall -Wextra -pedantic -Werror)
app=examples/cos_from_c.c

"${cc_c11[@]}" "$app" -I"$root/usr/include" -L"$lib" -lkcos -lm -o "$scratch/shared"
LD_LIBRARY_PATH=$lib ldd "$scratch/shared" | grep -q "libkcos.so.1 => $lib/libkcos.so.1 " ||
  fail "the shared build does not load the packaged libkcos.so.1"
LD_LIBRARY_PATH=$lib "$check_c" "$scratch/shared"

"${cc_c11[@]}" "$app" -I"$root/usr/include" "$lib/libkcos.a" -lm -o "$scratch/static"
readelf -d "$scratch/static" | grep -q 'NEEDED.*libkcos' && fail "the libkcos.a build needs libkcos.so"
"$check_c" "$scratch/static"

"${cc_c11[@]}" -static "$app" $(pc --define-variable=prefix="$root/usr" --static --cflags --libs) \
  -o "$scratch/static-pc"
readelf -d "$scratch/static-pc" | grep -q NEEDED && fail "the -static build has NEEDED entries"
"$check_c" "$scratch/static-pc"

# The CMake package: the examples, C++ and C, shared and static.
cmake -S examples -B "$scratch/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$scratch/cmake" >/dev/null
LD_LIBRARY_PATH=$lib "$check_c" "$scratch/cmake/kcos_c_example"
"$check_c" "$scratch/cmake/kcos_c_example_static"

# The command runs from the package; the man page has the subcommands' help.
[[ $("$root/usr/bin/kcos" --version) == "kcos ${version%-*}" ]] || fail "kcos --version"
"$root/usr/bin/kcos" eval 0.5 | grep -q '^result  3FEC1528065B7D50 ' || fail "kcos eval 0.5"
zcat "$root/usr/share/man/man1/kcos.1.gz" | grep -q '^\.SS "kcos eval"$' || fail "no kcos eval in the man page"
echo "package check: ${deb[*]##*/}: contents, fields and lintian as expected; the C example builds" \
     "against them shared, with libkcos.a, and with pkg-config --static"
