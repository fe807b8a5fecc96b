#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the C example and compares what it prints with the published bits in
# c_example.expected.
#   run-c-example.sh [EMULATOR...] PROGRAM
set -euo pipefail
expected="$(dirname "$0")/c_example.expected"
out=$("$@")
if ! diff -u <(grep -v '^#' "$expected") - <<<"$out"; then
  echo "the C example ($*) printed other bits than $expected" >&2
  exit 1
fi
