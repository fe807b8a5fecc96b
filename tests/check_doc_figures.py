#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks every figure that the documentation quotes from a data file
against that file.

  - proofs/proved_bounds.txt: docs/accuracy.md's table (each piece and
    rounding mode, and the whole contract, the largest bound of each mode;
    rounded up to four decimals), and any line "PIECE MODE BOUND" or
    "Theorem PIECE_MODE : error_within ... BOUND" (proofs/README.md);
  - tests/worst_cases.txt: the table's errors seen (rounded down), the
    recorded search's largest error and where (the `kcos worst --budget
    40000000` row), and each "within D ulp of those bounds / of the proof":
    every recorded error is within D of its proved bound;
  - a value quoted as `VALUE` (`FILE`), such as the digests: FILE holds
    exactly VALUE;
  - docs/building.md's output of the C example: tests/packaging/
    c_example.expected;
  - docs/portability.md's count of digest inputs: the conformance program's;
  - the count of "N Debian architectures" (amd64 among them) and "N more
    Debian architectures": the cross rows of scripts/test.sh's matrix that
    it runs by default (all but its named_only); "N more architectures the
    data-flow check reads": the architectures of tests/dataflow/check.py's
    table of readers but x86-64;
  - the man pages as built, and debian/control: every four-decimal ulp
    figure is one of the whole contract's bounds or its largest error seen,
    and the bound to nearest is the one the page gives.

  check_doc_figures.py --source DIR [--man PAGE ...] [--conformance PROG [--run-with RUNNER]]

The conformance program runs under RUNNER, the build's runner (a CMake
list: its words separated by semicolons); where that runner reports the program as built but not run on this CPU (status 77,
support/cpu_gate/), the count is not checked, and after the other checks
this script exits with 77 too, for ctest to report it as skipped.
"""
import argparse
import ast
import decimal
import pathlib
import re
import struct
import subprocess
import sys

MODES = ["nearest", "upward", "downward", "towardzero"]
FOUR = decimal.Decimal("0.0001")


def data_lines(path):
    return [line.split() for line in path.read_text().splitlines()
            if line.strip() and not line.startswith("#")]


def up4(text):
    return str(decimal.Decimal(text).quantize(FOUR, decimal.ROUND_CEILING))


def down4(text):
    return str(decimal.Decimal(text).quantize(FOUR, decimal.ROUND_FLOOR))


def bits_of(hex_float):
    """The binary64 bit pattern of a C99 hex float (a Unicode minus too)."""
    value = float.fromhex(hex_float.replace("\u2212", "-"))
    return "%016X" % struct.unpack("<Q", struct.pack("<d", value))[0]


class Checker:
    def __init__(self, source):
        self.source = source
        self.failures = []
        self.checked = 0
        # bounds[(piece, mode)] = the literal; seen[(piece, mode)] = the row.
        self.bounds = {(b, m): v for b, m, v in data_lines(source / "proofs/proved_bounds.txt")}
        self.seen = {}
        for row in data_lines(source / "tests/worst_cases.txt"):
            piece = row[row.index("--branch") + 1]
            self.seen[(piece, row[2])] = {"x": row[0], "y": row[1], "error": row[4]}
        self.pieces = list(dict.fromkeys(b for b, _ in self.bounds))
        self.contract_bound = {m: max((self.bounds[(b, m)] for b in self.pieces), key=decimal.Decimal)
                               for m in MODES}
        self.contract_seen = {m: max((self.seen[(b, m)]["error"] for b in self.pieces), key=decimal.Decimal)
                              for m in MODES}

    def expect(self, where, what, got, want):
        self.checked += 1
        if got != want:
            self.failures.append(f"{where}: {what} is {got}, but the data say {want}")

    def require(self, where, holds, failure):
        self.checked += 1
        if not holds:
            self.failures.append(f"{where}: {failure}")

    def page(self, name):
        return (self.source / name).read_text()

    def accuracy_table(self):
        page = "docs/accuracy.md"
        rows = {}
        for line in self.page(page).splitlines():
            cells = [c.strip().strip("*").strip() for c in re.split(r"(?<!\\)\|", line.strip().strip("|"))]
            if len(cells) == 1 + len(MODES) and re.fullmatch(r"[\d.]+ / [\d.]+", cells[1]):
                rows[re.split(r"[ ,]", cells[0])[0] if cells[0] != "whole contract" else None] = cells[1:]
        self.expect(page, "the table's rows", sorted(rows, key=str), sorted(self.pieces + [None], key=str))
        for piece, cells in rows.items():
            for mode, cell in zip(MODES, cells):
                bound, seen = cell.split(" / ")
                if piece is None:
                    where = f"{page}, the whole contract, {mode}"
                    want_bound, want_seen = up4(self.contract_bound[mode]), down4(self.contract_seen[mode])
                else:
                    where = f"{page}, {piece} {mode}"
                    want_bound = up4(self.bounds[(piece, mode)])
                    want_seen = down4(self.seen[(piece, mode)]["error"])
                self.expect(where, "the proved bound", bound, want_bound)
                self.expect(where, "the largest error seen", seen, want_seen)

    def recorded_search(self):
        page = "docs/accuracy.md"
        rows = [l for l in self.page(page).splitlines() if l.startswith("| `kcos worst --budget 40000000`")]
        self.expect(page, "the rows of `kcos worst --budget 40000000`", len(rows), 1)
        m = re.search(r"([\d.]+) ulp at x = (\S+), y = (\S+) \|", rows[0]) if rows else None
        if not m:
            self.failures.append(f"{page}: the `kcos worst --budget 40000000` row names no error and point")
            return
        worst = max((self.seen[(b, "nearest")] for b in self.pieces), key=lambda r: decimal.Decimal(r["error"]))
        self.expect(page, "the search's largest error", m.group(1), down4(worst["error"]))
        self.expect(page, "the search's worst x", bits_of(m.group(2)), worst["x"])
        self.expect(page, "the search's worst y", bits_of(m.group(3)), worst["y"])

    def margins(self):
        for page in ["README.md", "docs/accuracy.md"]:
            found = re.findall(r"within ([\d.]+) ulp of\s+(?:those bounds|the\s+proof)", self.page(page))
            self.require(page, found, "says no more 'within D ulp of those bounds' or 'of the proof'")
            widest = max(decimal.Decimal(self.bounds[k]) - decimal.Decimal(self.seen[k]["error"])
                         for k in self.bounds)
            for margin in found:
                self.require(page, widest < decimal.Decimal(margin),
                             f"'within {margin} ulp of the bounds', but a recorded error lies {widest} below its bound")

    def bound_lines(self, names):
        for page in names:
            text = self.page(page)
            for b, m, v in re.findall(r"^(\S+)\s+(nearest|upward|downward|towardzero)\s+(\d+\.\d+)\b",
                                      text, re.M):
                if (b, m) in self.bounds:
                    self.expect(page, f"the bound of {b} {m}", v, self.bounds[(b, m)])
            for b, m, v in re.findall(r"Theorem (\w+)_(nearest|upward|downward|towardzero)\s*:"
                                      r"\s*error_within\s+\w+\s+\w+\s+(\d+\.\d+)", text):
                self.expect(page, f"Theorem {b}_{m}'s bound", v, self.bounds.get((b.replace("_", "-"), m)))

    def quoted_files(self, names):
        for page in names:
            for value, name in re.findall(r"`([0-9A-Za-z_.,+-]+)` \(`([\w./-]+\.txt)`", self.page(page)):
                path = self.source / name
                if not path.exists():
                    path = self.source / pathlib.Path(page).parent / name
                held = [" ".join(row) for row in data_lines(path)] if path.exists() else ["no such file"]
                self.expect(page, f"the value quoted from {name}", [value], held)

    def c_example(self):
        page = "docs/building.md"
        m = re.search(r"## The C example\n.*?```text\n(.*?)```", self.page(page), re.S)
        want = [l for l in (self.source / "tests/packaging/c_example.expected").read_text().splitlines()
                if not l.startswith("#")]
        got = m.group(1).splitlines() if m else []
        wrong = [f"'{g}' where c_example.expected has '{w}'" for g, w in zip(got, want) if g != w]
        self.require(page, got and not wrong and len(got) == len(want),
                     "the C example's output: " + ("; ".join(wrong) or f"{len(got)} lines, not {len(want)}"))

    def conformance_inputs(self, command):
        """False where the program was built but not run on this CPU."""
        page = "docs/portability.md"
        digests = [data_lines(self.source / f"tests/conformance/{f}")[0][0]
                   for f in ("expected_digest.txt", "expected_bits_digest.txt")]
        run = subprocess.run(command + digests, capture_output=True, text=True)
        if run.returncode == 77:
            print(f"the count of digest inputs is not checked: {run.stderr.strip()}", file=sys.stderr)
            return False
        out = run.stdout
        counts = set(re.findall(r"^digest [0-9A-F]+ over (\d+) inputs", out, re.M))
        quoted = re.findall(r"over ([\d,]+) fixed, seeded\s+inputs", self.page(page))
        self.expect(page, "the digest's inputs", [q.replace(",", "") for q in quoted], sorted(counts))
        return True

    def architectures(self, names):
        test_sh = self.source / "scripts/test.sh"
        table = subprocess.run([str(test_sh), "--list"], capture_output=True, text=True, check=True).stdout
        cross = re.findall(r"^([\w-]+) *\|.*-DKCOS_CROSS_ARCH=", table, re.M)
        named_only = re.search(r"^named_only=\(([^)]*)\)", test_sh.read_text(), re.M)
        self.require(str(test_sh), cross and named_only, "has no cross rows or no named_only=(...) list")
        more = len([a for a in cross if named_only and a not in named_only.group(1).split()])
        words = "zero one two three four five six seven eight nine ten eleven twelve".split()
        for page in names:
            for word, extra in re.findall(r"\b(\w+)( more)? Debian architectures", self.page(page)):
                if word.lower() in words:
                    self.expect(page, f"'{word}{extra} Debian architectures'", words.index(word.lower()),
                                more if extra else more + 1)

    def data_flow_architectures(self, names):
        check_py = self.source / "tests/dataflow/check.py"
        tables = [node.value for node in ast.parse(check_py.read_text()).body
                  if isinstance(node, ast.Assign) and isinstance(node.value, ast.Dict)
                  and any(isinstance(t, ast.Name) and t.id == "ARCHES" for t in node.targets)]
        self.require(str(check_py), len(tables) == 1, "has no table ARCHES = {...} of readers")
        if len(tables) != 1:
            return
        arches = [k.value for k in tables[0].keys if isinstance(k, ast.Constant)]
        more = len([a for a in arches if a != "x86-64"])
        words = "zero one two three four five six seven eight nine ten eleven twelve".split()
        for page in names:
            for word in re.findall(r"\b(\w+) more architectures the data-flow check reads", self.page(page)):
                if word.lower() in words:
                    self.expect(page, f"'{word} more architectures the data-flow check reads'",
                                words.index(word.lower()), more)

    def figures_of_pages(self, paths):
        allowed = {up4(v) for v in self.contract_bound.values()} | {down4(self.contract_seen["nearest"])}
        for path in paths:
            text = pathlib.Path(path).read_text()
            for figure in re.findall(r"\b(\d\.\d{4}) ulp", text):
                self.require(path, figure in allowed, f"{figure} ulp is none of the whole contract's bounds"
                             f" or its largest error seen ({', '.join(sorted(allowed))})")
            if "__kernel_cos" in pathlib.Path(path).name:
                bound = up4(self.contract_bound["nearest"])
                self.require(path, f"at most {bound} ulp" in text, f"does not say 'at most {bound} ulp' (to nearest)")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--source", required=True, type=pathlib.Path)
    ap.add_argument("--man", nargs="*", default=[], help="the man pages as built")
    ap.add_argument("--conformance", help="the conformance program (kcos_conformance)")
    ap.add_argument("--run-with", default="", help="its runner, a CMake list (an emulator, the CPU gate)")
    args = ap.parse_args()
    c = Checker(args.source)
    pages = ["README.md", "proofs/README.md"] + sorted(
        str(p.relative_to(args.source)) for p in (args.source / "docs").glob("*.md"))
    c.accuracy_table()
    c.recorded_search()
    c.margins()
    c.bound_lines(pages)
    c.quoted_files(pages)
    c.c_example()
    c.architectures(pages)
    c.data_flow_architectures(pages)
    runner = [w for w in args.run_with.split(";") if w]
    ran = c.conformance_inputs(runner + [args.conformance]) if args.conformance else True
    c.figures_of_pages(args.man + [str(args.source / "debian/control")])
    for failure in c.failures:
        print(failure, file=sys.stderr)
    if c.failures:
        sys.exit(1)
    if not ran:
        sys.exit(77)
    print(f"documentation figures: {c.checked} checked against their data files")


if __name__ == "__main__":
    main()
