#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the compiled kernel computes exactly what the proofs model,
operation by operation, in every build the library holds, and that its
integer path (the high word, the threshold tests, the split term, every
lane mask and choice) is the branch model's, bit for bit.

From the linked library's disassembly (the objdump of its target) it
rebuilds, along every path of each build, the expression graph of the
floating-point operations: the operands of each operation, its kind
(multiply, subtract, fused multiply-add or -subtract, ...) and so the
order and grouping of all of them.  From the Gappa model
(kernel_rounding.gappa.in, the lines from "z rnd=" to "res rnd=") it builds
the same graph, with the kernel's coefficients (k_cos_coefficients.h).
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
    lane evaluated).
In each, every floating-point operation must be part of what the build
returns or stores, and graphs must be equal up to the order of a product's
two factors.  Then the leaves x, y and qx of every result, and the
branches on the inputs taken on the way, are evaluated lane by lane on
heads at every threshold's edge and compared with the branch model
(lanes.py, branch_model.py), whose constants must be the kernel's
published ones.

  check.py --arch ARCH --library LIB --model FILE --headers DIR
           [--objdump PROG] [--simd NAME...] [--only BUILD...]
  check.py --architectures     the architectures it reads, one a line:
                               NAME PREPROCESSOR-CONDITION
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bitvec as bv  # noqa: E402
import vectors as vx  # noqa: E402
from branch_model import PUBLISHED, BranchModel, coefficients  # noqa: E402
from compare import name_leaves, substitute  # noqa: E402
from expressions import FUSED, const, first_difference, make, reachable, show  # noqa: E402
from lanes import Group, LaneCheck, relevant  # noqa: E402
from machine import CheckError, Path, trail_items  # noqa: E402
from model import Model  # noqa: E402
from objdump import Library  # noqa: E402
from samples import Samples  # noqa: E402

# The architectures the check reads: the reader, objdump's comment mark,
# whether __kernel_cos itself is the FMA build where there is no
# __kcos_kernel_cos_hw (the baseline has the instruction; on x86, a
# baseline with it has no build chosen at load time; armhf and MIPS have
# the software-fma build alone), and the preprocessor condition that
# tells a compiler targets it (CMake asks for this table).
ARCHES = {
    "x86-64": ("x86.X86", "#", True, "defined(__x86_64__)"),
    "i386": ("x86.X86_32", "#", True, "defined(__i386__)"),
    "aarch64": ("aarch64.AArch64", "//", True, "defined(__aarch64__)"),
    "armhf": ("arm32.Arm32", "@", False, "defined(__arm__) && defined(__ARM_PCS_VFP)"),
    "s390x": ("s390x.S390x", None, True, "defined(__s390x__)"),
    "ppc64el": ("ppc64.Ppc64", None, True, "defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)"),
    "riscv64": ("riscv64.RiscV64", "#", True, "defined(__riscv) && __riscv_xlen == 64"),
    "mips64el": ("mips64.Mips64", "#", False, "defined(__mips64) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64"),
    "mipsel": ("mips64.Mips32", "#", False,
               "defined(__mips__) && !defined(__mips64) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32"),
}


def reader(arch):
    """The reader class of an architecture (imported when asked for)."""
    module, cls = ARCHES[arch][0].split(".")
    return getattr(__import__(module), cls)


def describe_mismatch(result, model, names):
    """How a result differs from the model's res: first where (the
    outermost pair of subterms that differ), then the whole of both."""
    where = first_difference(model.res, result)
    text = ""
    if where:
        text = "differs from the model first where the model has %s: there %s\n  " % (
            show(where[0], model.names), show(where[1], model.names))
    return text + "returns\n    %s\n  where the model has\n    res = %s" % (
        show(result, model.names), show(model.res, model.names))


def unused_steps(steps, results):
    used = set()
    for r in set(results):
        reachable(r, used)
    return sorted(((addr, text, node) for addr, text, node in set(steps) if node not in used), key=lambda s: s[:2])


_naming = {}


def named(node, batch):
    """name_leaves and substitute for node, once per node."""
    key = (node, batch)
    if key not in _naming:
        names, naming, leaves = name_leaves(node, batch)
        _naming[key] = (names, naming, leaves, substitute(node, names))
    return _naming[key]


class Groups:
    """The lanes to evaluate, each once: results with the same leaves and
    conditions share a group, which keeps every place it stands for."""

    def __init__(self):
        self.by_key = {}

    def add(self, x, y, qx, one, conds, where, lane, write=None):
        conds = relevant(conds, (x, y, qx, write))
        key = (x, y, qx, one, conds, write, lane if one else None)
        g = self.by_key.get(key)
        fresh = g is None
        if fresh:
            g = self.by_key[key] = Group(x, y, qx, one, conds, [], lane, write)
        if where not in g.where:
            g.where.append(where)
        return g if fresh else None

    def __iter__(self):
        return iter(self.by_key.values())


class LaneWork:
    """A build's lanes, to evaluate: again with an operation weakened
    (known_bad.py shows that each one the integer path uses matters)."""

    def __init__(self, lanecheck, groups, every_store):
        self.lanecheck, self.groups, self.every_store = lanecheck, list(groups), every_store

    def problems(self, weakened=None, first_only=False):
        return lane_problems(self.lanecheck, self.groups, self.every_store, weakened, first_only)

    def operations(self):
        """The operations of bitvec.py the lanes' leaves and conditions use."""
        roots = [n for g in self.groups for n in (g.x, g.y, g.qx, g.write) + tuple(c_[0] for c_ in g.conds)]
        return {n.op for n in bv.closure(roots) if n.vars}


def lane_problems(lanecheck, groups, every_store, weakened=None, first_only=False):
    problems, reached = lanecheck.check(list(groups), weakened, first_only)
    missed = sorted(w for w in every_store if w not in reached)
    if missed:
        problems.append("no sample reaches %s%s, so its integer path goes unchecked" % (
            missed[0], " (and %d more)" % (len(missed) - 1) if len(missed) > 1 else ""))
    return problems


def check_scalar(machine, name, build, model, lanecheck, follow):
    """Problems of the scalar kernel `name` (build "hw" or "sw")."""
    machine.tail_called = set()
    path = Path()
    machine.entry(path)
    finished = machine.run(name, path, follow)
    problems = []
    one = const(1.0)
    truncate = make("truncate", ("x",))
    results, steps, seen_model = [], [], False
    groups = Groups()
    x_bits = bv.var(("x",))
    for how, p in finished:
        if how != "ret":
            problems.append("a path loops")
            continue
        result = machine.as_float(p.fp.get(machine.fp_return, ("undefined", machine.fp_return)))
        conds = list(trail_items(p.cond_trail))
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
            groups.add(x_bits, None, None, True, conds, "returns 1", 0)
            continue
        names, naming, leaves = name_leaves(result, batch=False)
        problems += naming
        code = substitute(result, names)
        if code == model.res and not naming and leaves["qx"] is not None:
            seen_model = True
            results.append(result)
            results.append(truncate)  # the tiny branch's test runs on the way
            groups.add(x_bits, bv.var(("y",)), bv.float_bits(leaves["qx"], 0), False, conds,
                       "returns the model's res", 0)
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
    work = None
    if not problems:
        work = LaneWork(lanecheck, groups, ["returns the model's res", "returns 1"])
        problems += work.problems()
    return problems, len(finished), work


class FirstProblem(Exception):
    """Raised by an early-stopping check at the first problem it finds."""


def check_simd(machine, name, model, lanecheck, first_only=False):
    """Problems of the SIMD build `name`; with first_only, the first one
    alone, found as the paths make their results (the rest is left
    unexplored)."""
    machine.tail_called = set()
    path = Path()
    machine.entry_array(path)
    fused = model.with_fused_half_z()
    problems, results, steps = [], [], []
    checked = set()
    wrong = {}  # what is wrong -> the stores that do it
    groups = Groups()
    every_store = set()

    def take(item, conds=None):
        """One result: its graph in each lane, and its lanes' leaves."""
        addr, text, value, width, cond_trail = item[:5]
        write = item[5] if len(item) > 5 else None
        where = "%x %s" % (addr, text)
        lanes = max(1, width // 8)
        new = []
        for j, (node, k) in enumerate(vx.lane_sources(value, lanes)):
            if write is not None and write[j].is_const and not write[j].value:
                continue
            every_store.add(where)
            names, naming, leaves, code = named(node, True)
            if (addr, node) not in checked:
                checked.add((addr, node))
                results.append(node)
                if not (code in (fused.res, model.res) and not naming):
                    msg = describe_mismatch(code, fused, names)
                    if naming:
                        msg += "\n  " + "\n  ".join(naming)
                    if where not in wrong.setdefault(msg, []):
                        wrong[msg].append(where)
                    if first_only:
                        raise FirstProblem("%s stores a vector that %s" % (where, msg))
            if code in (fused.res, model.res) and not naming and leaves["qx"] is not None:
                if conds is None:
                    conds = list(trail_items(cond_trail))
                new.append(groups.add(bv.float_bits(leaves["x"], k), bv.float_bits(leaves["y"], k),
                                      bv.float_bits(leaves["qx"], k), False, conds, where, j,
                                      write[j] if write is not None else None))
        if first_only and new:
            found, _ = lanecheck.check([g for g in new if g is not None], first_only=True)
            if found:
                raise FirstProblem(found[0])

    if first_only:
        machine.result_hook = take
        try:
            machine.run(name, path, merge=True)
        except FirstProblem as e:
            return [str(e)], 0, 0, None
        finally:
            machine.result_hook = None
        return ["no store computes a wrong value, but the early stop is only for known-bad code"], 0, 0, None
    finished = machine.run(name, path, merge=True)
    seen_steps, seen_results = set(), set()
    for how, p in finished:
        steps += trail_items(p.step_trail, seen_steps)  # the paths share what they did before they parted
        for item in trail_items(p.result_trail, seen_results):
            take(item)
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
    work = None
    if not problems:
        work = LaneWork(lanecheck, groups, every_store)
        problems += work.problems()
    return problems, len(finished), stores, work


def builds(lib, arch, simd):
    """The builds the library holds: (function, kind), kind "hw", "sw" or
    the SIMD build's name."""
    out = []
    if lib.function("__kcos_kernel_cos_hw"):
        out.append(("__kcos_kernel_cos_hw", "hw"))
    elif lib.function("__kernel_cos"):
        out.append(("__kernel_cos", "hw" if ARCHES[arch][2] else "sw"))
    out.append(("__kcos_kernel_cos_sw", "sw"))
    out += [("__kcos_kernel_cos_array_" + s, s) for s in simd]
    return out


def run_checks(arch, library, model_path, headers, objdump="objdump", simd=(), only=None, out=print,
               first_only=False):
    """Checks every build; prints what it found; returns {build: problems}
    (an empty list where the build computes the model), the model, and
    {build: LaneWork} for the builds whose graphs were the model's.  With
    first_only, a SIMD build's first problem alone (for code known to be
    wrong: known_bad.py)."""
    branch = BranchModel.from_header(os.path.join(headers, "k_cos_branches.h"))
    model = Model(model_path, coefficients(os.path.join(headers, "k_cos_coefficients.h")))
    lib = Library(objdump, library, ARCHES[arch][1])
    machine = reader(arch)(lib)
    samples = Samples([branch, BranchModel(PUBLISHED)], branch.tiny)
    verdicts, work = {}, {}
    header = branch.differences()
    if header:
        out("the branch model (k_cos_branches.h) is not the kernel's published one:")
        for d in header:
            out(" - " + d)
        verdicts["k_cos_branches.h"] = header
    for name, kind in builds(lib, arch, simd):
        if only and kind not in only:
            continue
        if kind in ("hw", "sw"):
            what = "the FMA build" if kind == "hw" else "the software-fma build"
            lanecheck = LaneCheck(branch, samples, batch=False, lib=lib)
            try:
                problems, paths, work[kind] = check_scalar(machine, name, kind, model, lanecheck,
                                                           follow=("__kcos_kernel_cos_sw",))
            except CheckError as e:
                problems, paths = [str(e)], 0
            if problems:
                out("%s (%s) in %s does not compute the model (%s):" % (name, what, library, model_path))
                for p in problems:
                    out(" - " + p)
            else:
                out("%s (%s): %d paths; each returns 1 (tiny, after truncating x) or the model's res, "
                    "operation by operation, its split term the branch model's" % (name, what, paths))
        else:
            lanecheck = LaneCheck(branch, samples, batch=True, lib=lib)
            try:
                problems, paths, stores, work[kind] = check_simd(machine, name, model, lanecheck, first_only)
            except CheckError as e:
                problems, paths, stores = [str(e)], 0, 0
            if problems:
                out("%s (the %s build of the batch form) in %s does not compute the model in every lane (%s):"
                    % (name, kind, library, model_path))
                for p in problems:
                    out(" - " + p)
            else:
                out("%s: %d paths, %d store instructions; each stores the model's res in every lane, "
                    "its x, y and split term the branch model's" % (name, paths, stores))
        verdicts[kind] = problems
    return verdicts, model, {k: w for k, w in work.items() if w is not None}


def main():
    if sys.argv[1:] == ["--architectures"]:
        for name, entry in ARCHES.items():
            print("%s %s" % (name, entry[3]))
        return
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--arch", required=True, choices=sorted(ARCHES))
    ap.add_argument("--library", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--headers", required=True, help="the library's internal headers (k_cos_branches.h, ...)")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--simd", nargs="*", default=[],
                    help="the SIMD builds the library must hold, by the table of builds' names (avx2, neon, ...)")
    ap.add_argument("--only", nargs="*", help="check only these builds (hw, sw, avx2, ...)")
    args = ap.parse_args()
    verdicts, model, _ = run_checks(args.arch, args.library, args.model, args.headers, args.objdump, args.simd,
                                 args.only)
    if any(verdicts.values()):
        sys.exit(1)
    print("the model, as checked:")
    for node, n in sorted(model.names.items(), key=lambda kv: model.order.index(kv[1])):
        print("  %s = %s" % (n, show(node, model.names)))


if __name__ == "__main__":
    main()
