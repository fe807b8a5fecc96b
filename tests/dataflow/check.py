#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the compiled kernel computes exactly the expression the
proofs model, operation by operation, in every build the library holds.

From the linked library's disassembly (the objdump of its target) it
rebuilds, along every path of each build, the expression graph of the
floating-point operations: the operands of each operation, its kind
(multiply, subtract, fused multiply-add or -subtract, ...) and so the
order and grouping of all of them.  From the Gappa model
(kernel_rounding.gappa.in, the lines from "z rnd=" to "res rnd=") it builds
the same graph, with the constants the proofs use (emit_constants gappa).
The builds:
  - the scalar kernel with the fused multiply-add instruction (the one
    exported where the target's baseline has it, __kcos_kernel_cos_hw where
    x86 chooses at load time): every path returns the constant 1 (the tiny
    branch, after the truncating conversion of x) or the model's res, and
    calls nothing;
  - the scalar kernel with the library's software fma,
    __kcos_kernel_cos_sw: the same, each fused step a call of __kcos_fma or
    __kcos_fms on the model's operands;
  - each SIMD build of the batch form (__kcos_kernel_cos_array_NAME): every
    vector it stores is the model's res in every lane, from the loaded x
    and y (or 0: tiny lanes, a missing tail), 0.5*z - qx as the model's two
    operations or fused into one (the same value: 0.5*z is exact in every
    lane evaluated), the branch choices as lane-wise selects and the split
    term from x's bits alone.
In each, every floating-point operation must be part of what the build
returns or stores, and graphs must be equal up to the order of a product's
two factors.

  check.py --arch ARCH --library LIB --model FILE --emit-constants PROG [--run-with EMULATOR]
           [--objdump PROG] [--simd NAME...] [--simd-definitions DEFS]
"""
import argparse
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from compare import Leaves, name_leaves, substitute  # noqa: E402
from expressions import FUSED, const, first_difference, make, reachable, show  # noqa: E402
from machine import CheckError, Path, trail_items  # noqa: E402
from model import Model  # noqa: E402
from objdump import Library  # noqa: E402

import aarch64  # noqa: E402
import arm32  # noqa: E402
import mips64  # noqa: E402
import ppc64  # noqa: E402
import riscv64  # noqa: E402
import s390x  # noqa: E402
import x86  # noqa: E402

ARCHES = {
    "x86-64": (x86.X86, "#"),
    "i386": (x86.X86_32, "#"),
    "aarch64": (aarch64.AArch64, "//"),
    "armhf": (arm32.Arm32, "@"),
    "mips64el": (mips64.Mips64, "#"),
    "mipsel": (mips64.Mips32, "#"),
    "s390x": (s390x.S390x, None),
    "ppc64el": (ppc64.Ppc64, None),
    "riscv64": (riscv64.RiscV64, "#"),
}
# Whether __kernel_cos itself is the FMA build where there is no
# __kcos_kernel_cos_hw: the baseline has the instruction (on x86, a
# baseline with it has no build chosen at load time); armhf and MIPS have
# the software-fma build alone.
HARDWARE_FMA = {"x86-64": True, "i386": True, "aarch64": True, "s390x": True, "ppc64el": True, "riscv64": True}


def describe_mismatch(result, model, names):
    where = first_difference(model.res, result)
    text = "returns\n    %s\n  where the model has\n    res = %s" % (show(result, model.names), show(model.res, model.names))
    if where:
        text += "\n  first difference: the model's\n    %s\n  is there\n    %s" % (
            show(where[0], model.names), show(where[1], model.names))
    return text


def unused_steps(steps, results):
    used = set()
    for r in set(results):
        reachable(r, used)
    return sorted(((addr, text, node) for addr, text, node in set(steps) if node not in used), key=lambda s: s[:2])


def check_scalar(machine, name, build, model, follow):
    """Problems of the scalar kernel `name` (build "hw" or "sw")."""
    machine.tail_called = set()
    path = Path()
    machine.entry(path)
    finished = machine.run(name, path, follow)
    problems = []
    leaves = Leaves(simd=False)
    one = const(1.0)
    truncate = make("truncate", ("x",))
    results, steps, seen_model = [], [], False
    for how, p in finished:
        if how != "ret":
            problems.append("a path loops")
            continue
        result = p.fp.get(machine.fp_return, ("undefined", machine.fp_return))
        if build == "hw" and p.calls:
            problems.append("the FMA build calls out: %s" % p.calls[0])
        if build == "sw":
            for a, t, n in p.steps:
                if n[0] in FUSED and "%x %s" % (a, t) not in p.calls:
                    problems.append("%x %s: a fused instruction in the software-fma build" % (a, t))
        steps += p.steps
        if result == one:
            if not any(n == truncate for _, _, n in p.steps):
                problems.append("a path returns 1 without the truncating conversion of x")
            results.append(truncate)
            continue
        names, naming = name_leaves(result, leaves)
        problems += naming
        code = substitute(result, names)
        if code == model.res:
            seen_model = True
            results.append(result)
            results.append(truncate)  # the tiny branch's test runs on the way
            continue
        results.append(result)
        text = "a path " + describe_mismatch(code, model, names)
        if text not in problems:
            problems.append(text)
    if not seen_model:
        problems.append("no path returns the model's result")
    for insn in machine.unvisited(name):
        problems.append("%x %s: no path reaches it" % (insn.addr, insn.text))
    seen = set()
    for addr, text, node in unused_steps(steps, results):
        if addr not in seen:
            seen.add(addr)
            problems.append("%x %s computes %s, which the result does not use" % (addr, text, show(node, model.names)))
    return problems, len(finished)


def check_simd(machine, name, model):
    machine.tail_called = set()
    path = Path()
    machine.entry_array(path)
    finished = machine.run(name, path, merge=True)
    leaves = Leaves(simd=True)
    fused = model.with_fused_half_z()
    problems, results, steps = [], [], []
    checked = set()
    wrong = {}  # what is wrong -> the stores that do it
    seen_steps, seen_results = set(), set()
    for how, p in finished:
        steps += trail_items(p.step_trail, seen_steps)  # the paths share what they did before they parted
        for addr, text, value, width in trail_items(p.result_trail, seen_results):
            if (addr, value) in checked:
                continue
            checked.add((addr, value))
            names, naming = name_leaves(value, leaves)
            code = substitute(value, names)
            results.append(value)
            if code in (fused.res, model.res) and not naming:
                continue
            msg = describe_mismatch(code, fused, names)
            if naming:
                msg += "\n  " + "\n  ".join(naming)
            where = "%x %s" % (addr, text)
            if where not in wrong.setdefault(msg, []):
                wrong[msg].append(where)
    for msg, where in wrong.items():
        others = " (and %d more store instructions)" % (len(where) - 1) if len(where) > 1 else ""
        problems.append("%s%s stores a vector that %s" % (where[0], others, msg))
    for insn in machine.unvisited(name):
        problems.append("%x %s: no path reaches it" % (insn.addr, insn.text))
    stores = len({a for a, _ in checked})
    if stores == 0:
        problems.append("no path stores a result")
    seen = set()
    for addr, text, node in unused_steps(steps, results):
        if addr not in seen:
            seen.add(addr)
            problems.append("%x %s computes %s, which no stored result uses" % (addr, text, show(node, fused.names)))
    return problems, len(finished), stores


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--arch", required=True, choices=sorted(ARCHES))
    ap.add_argument("--library", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--emit-constants", required=True, help="the proofs' emit_constants program")
    ap.add_argument("--run-with", default="", help="the emulator that runs it, if any (a ;-separated command)")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--simd", nargs="*", default=[], help="the SIMD builds the library must hold (avx2, neon, ...)")
    ap.add_argument("--simd-definitions", default="",
                    help="or the library's compile definitions (;-separated), where KCOS_SIMD_NAME=1 names them")
    args = ap.parse_args()
    for d in args.simd_definitions.split(";"):
        m = re.match(r"^KCOS_SIMD_(\w+)=1$", d)
        if m and m.group(1).lower() not in args.simd:
            args.simd.append(m.group(1).lower())

    runner = [w for w in args.run_with.split(";") if w]
    constants = subprocess.run(runner + [args.emit_constants, "gappa"], check=True, capture_output=True,
                               text=True).stdout
    model = Model(args.model, constants)
    cls, comment = ARCHES[args.arch]
    lib = Library(args.objdump, args.library, comment)
    machine = cls(lib)

    kernels = []
    if lib.function("__kcos_kernel_cos_hw"):
        kernels.append(("__kcos_kernel_cos_hw", "hw"))
    elif lib.function("__kernel_cos"):
        kernels.append(("__kernel_cos", "hw" if HARDWARE_FMA.get(args.arch, False) else "sw"))
    kernels.append(("__kcos_kernel_cos_sw", "sw"))
    failed = False
    for name, build in kernels:
        try:
            problems, paths = check_scalar(machine, name, build, model, follow=("__kcos_kernel_cos_sw",))
        except CheckError as e:
            problems, paths = [str(e)], 0
        what = "the FMA build" if build == "hw" else "the software-fma build"
        if problems:
            failed = True
            print("%s (%s) in %s does not compute the model (%s):" % (name, what, args.library, args.model))
            for p in problems:
                print(" - " + p)
        else:
            print("%s (%s): %d paths; each returns 1 (tiny, after truncating x) or the model's res, "
                  "operation by operation" % (name, what, paths))
    for simd in args.simd:
        name = "__kcos_kernel_cos_array_" + simd
        try:
            problems, paths, stores = check_simd(machine, name, model)
        except CheckError as e:
            problems, paths, stores = [str(e)], 0, 0
        if problems:
            failed = True
            print("%s (the %s build of the batch form) in %s does not compute the model in every lane (%s):"
                  % (name, simd, args.library, args.model))
            for p in problems:
                print(" - " + p)
        else:
            print("%s: %d paths, %d store instructions; each stores the model's res in every lane"
                  % (name, paths, stores))
    if failed:
        sys.exit(1)
    print("the model, as checked:")
    for node, n in sorted(model.names.items(), key=lambda kv: model.order.index(kv[1])):
        print("  %s = %s" % (n, show(node, model.names)))


if __name__ == "__main__":
    main()
