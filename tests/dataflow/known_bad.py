#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The data-flow check's own test: a table of known-bad kernels, each one
change to a copy of the library's sources, that the check must reject,
naming the build and the first difference, while it accepts the unchanged
code.

For each row the translation units the change reaches (k_cos.cpp for the
scalar builds, k_cos_array_simd.cpp once per SIMD build) are compiled
with this build's own commands (compile_commands.json) from the changed
copy, linked with the build's software fma into a scratch library, and
checked; nothing else is built, nothing is run.  Then each operation of
the integer path (bitvec.py) is weakened in turn, evaluated as something
simpler on purpose, and some row must change its verdict: the table
needs every operation the check models.

  known_bad.py --compile-commands FILE --source DIR --work DIR [--jobs N]
               --arch ARCH --objdump PROG --model FILE --headers DIR [--simd NAME...]
"""
import argparse
import io
import json
import multiprocessing
import os
import re
import shlex
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check  # noqa: E402

# Where the builds are: "scalar" the FMA and software-fma builds
# (k_cos.cpp), "simd" each SIMD build (k_cos_array_simd.cpp), "header" the
# branch model itself (k_cos_branches.h), which the scalar builds are
# compiled from.
SCALAR, SIMD, HEADER = "scalar", "simd", "header"


class Row:
    def __init__(self, name, path, text, replacement, scope, expect):
        self.name, self.path, self.text, self.replacement = name, path, text, replacement
        self.scope, self.expect = scope, expect


SIMD_SOURCE = "k_cos_array_simd.cpp"
BRANCHES = "internal/k_cos_branches.h"
EVAL = "internal/k_cos_eval.h"
BATCH_EVAL = "internal/k_cos_array_evaluate-inl.h"
SPLIT = "the split term"
FIRST = "differs from the model first where"
# The known-bad kernels: (what, the file under lib/libm/src, the text,
# its replacement, which builds it is in, what the first problem of each
# must say).
ROWS = [
    # The batch form's integer path: thresholds, split word, split term, lane masks.
    Row("narrow threshold off by one", SIMD_SOURCE, "hn::Gt(ix, hn::Set(d32, kcos::kNarrowBelow - 1))",
        "hn::Gt(ix, hn::Set(d32, kcos::kNarrowBelow))", SIMD, SPLIT),
    Row("tail mask inverted (IfThenElseZero for IfThenZeroElse)", SIMD_SOURCE,
        "const V ys = hn::IfThenZeroElse(", "const V ys = hn::IfThenElseZero(", SIMD, "y:"),
    Row("fixed split word + 1", SIMD_SOURCE, "static_cast<std::int32_t>(kcos::kFixedSplitHighWord)",
        "static_cast<std::int32_t>(kcos::kFixedSplitHighWord + 1)", SIMD, SPLIT),
    Row("split term ix - kQuarterStep - 1", SIMD_SOURCE, "hn::Sub(ix, hn::Set(d32, kcos::kQuarterStep))",
        "hn::Sub(ix, hn::Set(d32, kcos::kQuarterStep + 1))", SIMD, SPLIT),
    Row("tiny lanes' head kept (x for 0)", SIMD_SOURCE, "const V xs = hn::IfThenZeroElse(hn::RebindMask(d, tiny), x);",
        "const V xs = x;", SIMD, "x:"),
    Row("tiny test of a pair lets the last tiny heads through", SIMD_SOURCE,
        "hn::Gt(ix, hn::Set(d32, kcos::kTinyBelow - 1))", "hn::Gt(ix, hn::Set(d32, kcos::kTinyBelow - 2))", SIMD, "x:"),
    # The scalar kernel's: the same in split_term, and the tiny test.
    Row("scalar: narrow threshold off by one", BRANCHES, "ix >= kNarrowBelow", "ix > kNarrowBelow", SCALAR, SPLIT),
    Row("scalar: fixed split word + 1", BRANCHES, "(kFixedSplitHighWord & fixed_split)",
        "((kFixedSplitHighWord + 1) & fixed_split)", SCALAR, SPLIT),
    Row("scalar: split term ix - kQuarterStep - 1", BRANCHES, "ix - kQuarterStep);", "ix - kQuarterStep - 1);",
        SCALAR, SPLIT),
    Row("scalar: tiny threshold off by one", EVAL, "ix < kcos::kTinyBelow", "ix <= kcos::kTinyBelow", SCALAR,
        "returns 1"),
    # The branch model's own constants, against the published ones.
    Row("kNarrowBelow + 1", BRANCHES, "kNarrowBelow = 0x3FD33333;", "kNarrowBelow = 0x3FD33333 + 1;", HEADER,
        "kNarrowBelow"),
    Row("kFixedSplitAbove - 1", BRANCHES, "kFixedSplitAbove = 0x3FE90000;", "kFixedSplitAbove = 0x3FE90000 - 1;",
        HEADER, "kFixedSplitAbove"),
    # The arithmetic, which the check followed before: each change in the
    # scalar kernel's evaluation and in the batch form's.
    *(Row(prefix + name, path, text, replacement, scope, FIRST)
      for name, scalar, batch in (
          ("regrouped: (a - hz) + s", ("return a - (hz - s);", "return (a - hz) + s;"),
           ("return hn::Sub(a, hn::Sub(hz, s));", "return hn::Add(hn::Sub(a, hz), s);")),
          ("swapped operands: s - hz", ("return a - (hz - s);", "return a - (s - hz);"),
           ("return hn::Sub(a, hn::Sub(hz, s));", "return hn::Sub(a, hn::Sub(s, hz));")),
          ("a split fma", ("p = Fma::fma(z, p, C2);", "p = z * p + C2;"),
           ("p = hn::MulAdd(z, p, hn::Set(d, C2));", "p = hn::Add(hn::Mul(z, p), hn::Set(d, C2));")),
          ("C3 changed", ("p = Fma::fma(z, p, C3);", "p = Fma::fma(z, p, 2 * C3);"),
           ("p = hn::MulAdd(z, p, hn::Set(d, C3));", "p = hn::MulAdd(z, p, hn::Set(d, 2 * C3));")))
      for prefix, path, (text, replacement), scope in (("", EVAL, scalar, SCALAR), ("batch: ", BATCH_EVAL, batch, SIMD))),
]
# The operations of the integer path that weakening leaves something to
# take away from (a zero extension changes no value).
WEAKENED = ("add", "sub", "and", "or", "xor", "not", "neg", "shl", "lshr", "ashr", "ext", "cat", "sx", "ite",
            "eq", "ult", "slt", "popcount", "cvt")


def commands(path):
    """This build's compile commands for the kernel's translation units:
    {"scalar": entry, "soft_fma": entry, "simd": {name: entry}}."""
    with open(path) as f:
        entries = json.load(f)
    out = {"simd": {}}
    for e in entries:
        words = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        f = e["file"].replace("\\", "/")
        entry = (e["directory"], words, e.get("output"))
        if f.endswith("lib/libm/src/k_cos.cpp"):
            out["scalar"] = entry
        elif f.endswith("lib/libm/src/soft_fma.cpp"):
            out["soft_fma"] = entry
        elif f.endswith("lib/libm/src/k_cos_array_simd.cpp"):
            build = next(re.sub(r"^-DKCOS_SIMD_BUILD=__kcos_kernel_cos_array_", "", w) for w in words
                         if w.startswith("-DKCOS_SIMD_BUILD="))
            out["simd"][build] = entry
    return out


def object_of(entry):
    directory, words, output = entry
    if output is None:
        output = words[words.index("-o") + 1]
    return output if os.path.isabs(output) else os.path.join(directory, output)


def compile_copy(entry, source_dir, copy_dir, obj):
    """The entry's command, reading the copy of lib/libm/src at copy_dir,
    writing obj; no dependency file."""
    directory, words, _ = entry
    lib_src = os.path.join(source_dir, "lib", "libm", "src")
    out, skip = [], False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ("-MF", "-MT", "-MQ", "-o"):
            skip = True
            continue
        if w in ("-MD", "-MMD"):
            continue
        out.append(w.replace(lib_src, copy_dir))
    out += ["-o", obj]
    launcher = shutil.which("ccache")
    run(([launcher] if launcher else []) + out, directory)
    return out[0]


def run(command, directory=None):
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    if done.returncode:
        raise SystemExit("known_bad.py: %s failed:\n%s" % (" ".join(command), done.stdout + done.stderr))


def build_row(row, cmds, args, simd):
    """The row's scratch library; None for the unchanged code."""
    name = re.sub(r"[^a-z0-9]+", "-", row.name.lower()).strip("-") if row else "unchanged"
    work = os.path.join(args.work, name)
    shutil.rmtree(work, ignore_errors=True)
    src = os.path.join(work, "src")
    shutil.copytree(os.path.join(args.source, "lib", "libm", "src"), src)
    if row:
        target = os.path.join(src, row.path)
        with open(target) as f:
            text = f.read()
        if text.count(row.text) != 1:
            raise SystemExit("known_bad.py: %s: %r stands %d times in %s, where the row needs it once"
                             % (row.name, row.text, text.count(row.text), row.path))
        with open(target, "w") as f:
            f.write(text.replace(row.text, row.replacement))
    units = []
    if row is None or row.scope in (SCALAR, HEADER):
        units.append(("k_cos", cmds["scalar"]))
    if row is None or row.scope == SIMD:
        units += [("simd_" + s, cmds["simd"][s]) for s in simd]
    objs, cxx = [], None
    for unit, entry in units:
        obj = os.path.join(work, unit + ".o")
        cxx = compile_copy(entry, args.source, src, obj)
        objs.append(obj)
    lib = os.path.join(work, "libkcos-row.so")
    run([cxx, "-shared", "-nostdlib", "-o", lib] + objs + [object_of(cmds["soft_fma"])])
    headers = os.path.join(src, "internal")
    return lib, headers


def run_row(job):
    """Compiles and checks one row (None: the unchanged code); returns
    (verdicts, printed lines, {weakened operation: the build whose verdict
    it changes})."""
    index, args, simd = job
    row = ROWS[index] if index is not None else None
    cmds = commands(args.compile_commands)
    lib, headers = build_row(row, cmds, args, simd)
    scope = row.scope if row else None
    only = {SCALAR: ("hw", "sw"), HEADER: ("hw", "sw"), SIMD: tuple(simd)}.get(scope)
    out = io.StringIO()
    verdicts, _, work = check.run_checks(args.arch, lib, args.model, headers, args.objdump, simd, only,
                                         out=lambda line: print(line, file=out), first_only=row is not None)
    # Each operation weakened in turn, in the builds whose lanes use it,
    # the cheap ones first, until one changes its verdict.
    flips, used = {}, set()
    kinds = sorted(work, key=lambda k: (k not in ("hw", "sw", "avx2", "neon"), k))
    ops = {k: work[k].operations() for k in kinds}
    for kind in kinds:
        used |= ops[kind]
    for op in WEAKENED:
        for kind in kinds:
            if op not in ops[kind]:
                continue
            before = bool(verdicts.get(kind))
            after = bool(work[kind].problems(weakened=op, first_only=True))
            if after != before:
                flips[op] = kind
                break
    return verdicts, out.getvalue(), flips, used


def expected(row, verdicts, simd):
    """What is wrong with a row's verdicts (an empty list: as expected)."""
    if row is None:
        return ["%s: %s" % (k, v[0]) for k, v in verdicts.items() if v]
    builds = {SCALAR: ["hw", "sw"], SIMD: list(simd), HEADER: ["k_cos_branches.h"]}[row.scope]
    wrong = []
    for b in builds:
        got = verdicts.get(b) or []
        if not got:
            wrong.append("%s: not rejected" % b)
        elif row.expect not in got[0]:
            wrong.append("%s: rejected, but the first problem does not say %r: %s" % (b, row.expect, got[0]))
    return wrong


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--compile-commands", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--arch", required=True)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--model", required=True)
    ap.add_argument("--headers", required=True, help="unused: each row reads its own copy's")
    ap.add_argument("--simd", nargs="*", default=[], help="the SIMD builds compiled in (avx2, neon, ...)")
    args = ap.parse_args()
    args.source, args.work = os.path.abspath(args.source), os.path.abspath(args.work)
    simd = args.simd
    os.makedirs(args.work, exist_ok=True)
    jobs = [(None, args, simd)] + [(i, args, simd) for i in range(len(ROWS))]
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        results = pool.map(run_row, jobs, chunksize=1)
    failed = False
    flips, used = {}, set()
    print("the known-bad kernels (%s; builds: hw sw %s):" % (args.arch, " ".join(simd)))
    for (index, _, _), (verdicts, text, row_flips, row_used) in zip(jobs, results):
        row = ROWS[index] if index is not None else None
        used |= row_used
        name = row.name if row else "the unchanged code"
        for op, kind in row_flips.items():
            flips.setdefault(op, "%s, %s" % (name, kind))
        wrong = expected(row, verdicts, simd)
        verdict = "accepted" if row is None else "rejected"
        if wrong:
            failed = True
            print("FAILED %s: %s" % (name, "; ".join(wrong)))
            print("  " + text.replace("\n", "\n  "))
            continue
        print("%s %s" % (verdict, name))
        for kind, problems in verdicts.items():
            if problems:
                print("  %-16s %s" % (kind, problems[0].split("\n")[0]))
    print("the integer path's operations, each weakened, change the verdict of:")
    for op in WEAKENED:
        if op in flips:
            print("  %-9s %s" % (op, flips[op]))
        elif op in used:
            failed = True
            print("FAILED %-9s changes no row's verdict: the table does not need it" % op)
        else:
            print("  %-9s (not in the integer path of these builds)" % op)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
