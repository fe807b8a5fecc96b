#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails unless the main job builds what the Debian package builds: every
# build dependency of debian/control (debhelper's own aside) is in
# scripts/setup.sh's list for the main job, and those that only its tests
# need (<!nocheck>) are in the test job's list.
#   tests/check_setup_lists.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_setup_lists.sh SOURCE_DIR}"

# Build-Depends as NAME PROFILE, one a line (PROFILE: "check" for <!nocheck>).
depends=$(awk '/^Build-Depends:/ {inside = 1; sub(/^Build-Depends:/, "")} inside && /^[^ ]/ && !/^Build-Depends:/ {inside = 0}
               inside' debian/control | tr ',' '\n' | sed -e 's/^ *//' -e '/^$/d' |
          awk '{name = $1; sub(/:any$/, "", name); print name, (/<!nocheck>/ ? "check" : "build")}')
[[ -n $depends ]] || { echo "debian/control: no Build-Depends" >&2; exit 1; }
main=$(scripts/setup.sh --list main)
test=$(scripts/setup.sh --list test)

missing=()
while read -r name profile; do
  [[ $name == debhelper-compat ]] && continue
  if [[ $profile == build ]]; then
    grep -qxF "$name" <<<"$main" || missing+=("$name (the package's build needs it; the main job does not install it)")
  else
    grep -qxF "$name" <<<"$test" || missing+=("$name (the package's tests need it; the test job does not install it)")
  fi
done <<<"$depends"
if ((${#missing[@]})); then
  printf 'scripts/setup.sh misses a build dependency of debian/control: %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "scripts/setup.sh: the main job installs every build dependency of debian/control, the test job those of its tests"
