#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the compiled FMA build of the kernel computes exactly the
expression the proofs model, operation by operation.

From the optimised library's disassembly (objdump, x86-64, AT&T syntax) it
rebuilds the expression graph of the floating-point operations along every
path of the kernel: the operands of each operation, its kind (multiply,
subtract, fused multiply-add or -subtract, ...) and so the order and
grouping of all of them.  From the Gappa model (kernel_rounding.gappa.in,
the lines from "z rnd=" to "res rnd=") it builds the same graph, with the
constants the proofs use (emit_constants gappa).  It fails unless:
  - every path returns either the constant 1 (the tiny branch, after the
    truncating conversion of x) or the model's res;
  - the graphs are equal, up to the order of a product's two factors;
  - every floating-point instruction on a path is part of what it returns.
The split term qx is built with integer instructions from the high word of
x; a value that reaches the floating-point registers from integer
instructions is the leaf qx.

  check_fma_data_flow.py --library LIB --model FILE --emit-constants PROG [--objdump PROG]
"""
import argparse
import re
import struct
import subprocess
import sys

# ---- Expressions ----
# A node is a tuple: ("x",), ("y",), ("qx",), ("const", value),
# ("mul", a, b), ("add", a, b), ("sub", a, b), ("fma", a, b, c) for
# a*b + c, ("fms", a, b, c) for a*b - c, ("fnma", a, b, c) for c - a*b,
# ("fnms", a, b, c) for -(a*b) - c, ("neg", a), ("other", name, ...).
# Products are stored with their factors in a canonical order: a*b and
# b*a round to the same value.


def product(a, b):
    return (a, b) if repr(a) <= repr(b) else (b, a)


def make(kind, *args):
    if kind in ("mul", "add"):
        return (kind,) + product(*args)
    if kind in ("fma", "fms", "fnma", "fnms"):
        a, b, c = args
        if c[0] == "neg":  # a*b + (-c) is a*b - c, and so on
            kind = {"fma": "fms", "fms": "fma", "fnma": "fnms", "fnms": "fnma"}[kind]
            c = c[1]
        return (kind,) + product(a, b) + (c,)
    return (kind,) + args


def show(n, names=None, top=True):
    """n as an expression; below the top, the model's named values by name."""
    names = names or {}
    if not top and n in names:
        return names[n]
    return show_node(n, names)


def show_node(n, names):
    def sub(a):
        text = show(a, names, False)
        named = a in names or a[0] in ("x", "y", "qx", "const")
        return text if named or a[0] in ("fma", "fms", "fnma", "fnms", "neg", "truncate") else "(" + text + ")"
    k = n[0]
    if k in ("x", "y", "qx"):
        return k
    if k == "const":
        return float.hex(n[1])
    if k == "mul":
        return "%s * %s" % (sub(n[1]), sub(n[2]))
    if k == "add":
        return "%s + %s" % (sub(n[1]), sub(n[2]))
    if k == "sub":
        return "%s - %s" % (sub(n[1]), sub(n[2]))
    return "%s(%s)" % (k, ", ".join(sub(a) if isinstance(a, tuple) else str(a) for a in n[1:]))


def first_difference(a, b):
    """The outermost pair of subterms where a and b differ."""
    if a == b:
        return None
    if a[0] != b[0] or len(a) != len(b):
        return a, b
    diffs = [(x, y) for x, y in zip(a[1:], b[1:]) if x != y]
    if len(diffs) == 1 and isinstance(diffs[0][0], tuple) and isinstance(diffs[0][1], tuple):
        return first_difference(*diffs[0]) or (a, b)
    return a, b


# ---- The model ----

TOKEN = re.compile(r"\s*(0x[0-9a-fA-F.]+p[-+]?\d+|\d+(?:\.\d*)?(?:e[-+]?\d+)?|[A-Za-z_]\w*|[-+*()])")


def tokens(text):
    out, pos = [], 0
    text = text.strip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot read %r" % text[pos:])
        out.append(m.group(1))
        pos = m.end()
    return out


class Parser:
    """Gappa's expressions: + - * and parentheses over names and numbers,
    and rnd(...), one rounding of the exact expression inside."""

    def __init__(self, text, env, rounded_each):
        self.t, self.i, self.env, self.rounded_each = tokens(text), 0, env, rounded_each

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else None

    def take(self, want=None):
        tok = self.peek()
        if tok is None or (want and tok != want):
            raise ValueError("expected %s in %s" % (want or "more", " ".join(self.t)))
        self.i += 1
        return tok

    def parse(self):
        e = self.expr()
        if self.peek() is not None:
            raise ValueError("left over: %s" % " ".join(self.t[self.i:]))
        return e

    def expr(self):
        e = self.term()
        while self.peek() in ("+", "-"):
            op = self.take()
            e = ("+" if op == "+" else "-", e, self.term())
        return e

    def term(self):
        e = self.factor()
        while self.peek() == "*":
            self.take()
            e = ("*", e, self.factor())
        return e

    def factor(self):
        tok = self.take()
        if tok == "(":
            e = self.expr()
            self.take(")")
            return e
        if tok == "-":
            return ("neg", self.factor())
        if tok == "rnd":
            self.take("(")
            e = self.expr()
            self.take(")")
            return ("rnd", e)
        if re.match(r"0x|\d", tok):
            return ("leaf", make("const", float.fromhex(tok) if tok.startswith("0x") else float(tok)))
        if tok not in self.env:
            raise ValueError("unknown name %s" % tok)
        return ("leaf", self.env[tok])


def lower(ast, rounded_each):
    """The graph of an expression: each operation rounded on its own
    (rounded_each, Gappa's "v rnd= e"), or e exact inside rnd(e)."""
    kind = ast[0]
    if kind == "leaf":
        return ast[1]
    if kind == "rnd":
        e = ast[1]
        # One rounding of a*b + c or a*b - c: a fused multiply-add.
        if e[0] in ("+", "-") and e[1][0] == "*":
            a, b = lower(e[1][1], False), lower(e[1][2], False)
            return make("fma" if e[0] == "+" else "fms", a, b, lower(e[2], False))
        if e[0] == "+" and e[2][0] == "*":
            return make("fma", lower(e[2][1], False), lower(e[2][2], False), lower(e[1], False))
        if e[0] == "leaf":
            return e[1]
        raise ValueError("rnd(...) of something other than a fused multiply-add")
    if not rounded_each:
        raise ValueError("an exact operation inside the kernel's model")
    if kind == "neg":
        return make("neg", lower(ast[1], True))
    op = {"+": "add", "-": "sub", "*": "mul"}[kind]
    return make(op, lower(ast[1], True), lower(ast[2], True))


def model_graph(model_path, constants):
    env = {"x": ("x",), "y": ("y",)}
    for line in constants.splitlines():
        m = re.match(r"\s*(\w+)\s*=\s*(\S+)\s*;", line)
        if m:
            env[m.group(1)] = make("const", float.fromhex(m.group(2)))
    with open(model_path) as f:
        lines = [l.split("#")[0].strip() for l in f]
    start = next(i for i, l in enumerate(lines) if l.startswith("z rnd="))
    end = next(i for i, l in enumerate(lines) if l.startswith("res rnd="))
    names, order = {}, []
    for line in lines[start:end + 1]:
        if not line:
            continue
        m = re.match(r"(\w+)\s*(rnd=|=)\s*(.*);$", line)
        if not m:
            raise ValueError("cannot read the model's line %r" % line)
        name, how, text = m.groups()
        if name == "qx":
            env[name] = ("qx",)  # from the high word: a leaf
            continue
        env[name] = lower(Parser(text, env, how == "rnd=").parse(), how == "rnd=")
        names[env[name]] = name
        order.append(name)
    return env["res"], names, order


# ---- The compiled code ----

def read_memory(objdump, library):
    """Address -> byte of every section loaded in memory (debug sections,
    whose addresses start again at 0, left out)."""
    headers = subprocess.run([objdump, "-h", library], check=True, capture_output=True, text=True).stdout
    loaded, name = set(), None
    for line in headers.splitlines():
        m = re.match(r"^\s*\d+\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+", line)
        if m:
            name = m.group(1)
        elif name and "ALLOC" in line:
            loaded.add(name)
    out = subprocess.run([objdump, "-s", library], check=True, capture_output=True, text=True).stdout
    mem, section = {}, None
    for line in out.splitlines():
        c = re.match(r"^Contents of section (\S+):", line)
        if c:
            section = c.group(1)
            continue
        m = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if not m or section not in loaded:
            continue
        addr = int(m.group(1), 16)
        data = bytes.fromhex(m.group(2).replace(" ", ""))
        for i, b in enumerate(data):
            mem[addr + i] = b
    return mem


def read_function(objdump, library, candidates):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", library], check=True,
                         capture_output=True, text=True).stdout
    for name in candidates:
        m = re.search(r"^[0-9a-f]+ <%s>:\n((?:.+\n)+)" % re.escape(name), out, re.M)
        if m:
            body = []
            for line in m.group(1).splitlines():
                im = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
                if im:
                    addr, mnem, rest = int(im.group(1), 16), im.group(2), im.group(3)
                    comment = None
                    if "#" in rest:
                        rest, comment = rest.split("#", 1)
                    body.append((addr, mnem, split_operands(rest.strip()), comment))
            return name, body
    raise SystemExit("no kernel (%s) in %s" % (" or ".join(candidates), library))


def split_operands(text):
    ops, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            ops.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        ops.append(cur.strip())
    return ops


FP_ARITH = {
    "mulsd": "mul", "addsd": "add", "subsd": "sub",
}
FMA = re.compile(r"^v(fn?m(?:add|sub))(132|213|231)sd$")
JUMP = re.compile(r"^j[a-z]+$")
# Integer instructions: they leave the floating-point registers alone.
INTEGER = re.compile(r"^(mov[a-z]*|shr|shl|sar|and|or|xor|not|neg|lea|add|sub|imul|cmp|test|set[a-z]+|"
                     r"cmov[a-z]+|sbb|adc|bt|nop[a-z]*|endbr64|data16|cs|xchg|push|pop)$")


def is_xmm(op):
    return re.fullmatch(r"%[xy]mm\d+", op) is not None


def is_gpr(op):
    return op.startswith("%") and not is_xmm(op)


class Run:
    """Symbolic execution along every path; returns (result, steps) per path."""

    def __init__(self, body, memory):
        self.body = body
        self.index = {addr: i for i, (addr, _, _, _) in enumerate(body)}
        self.memory = memory
        self.results = []

    def constant(self, operand, comment):
        m = re.search(r"([0-9a-f]+)\s*<", comment or "")
        if not m or "(%rip)" not in operand:
            raise ValueError("a memory operand other than a constant: %s" % operand)
        addr = int(m.group(1), 16)
        data = bytes(self.memory[addr + i] for i in range(8))
        return make("const", struct.unpack("<d", data)[0])

    def value(self, regs, operand, comment):
        if is_xmm(operand):
            return regs.get(operand, ("undefined", operand))
        if operand.startswith("$"):
            raise ValueError("an immediate floating-point operand")
        return self.constant(operand, comment)

    def go(self, i=0, regs=None, steps=(), budget=200):
        regs = dict(regs or {"%xmm0": ("x",), "%xmm1": ("y",)})
        steps = list(steps)
        while True:
            if budget == 0 or i >= len(self.body):
                raise ValueError("a path does not end in ret")
            budget -= 1
            addr, mnem, ops, comment = self.body[i]
            base = mnem[1:] if mnem.startswith("v") and mnem[1:] in FP_ARITH else mnem
            if mnem == "ret" or mnem == "retq":
                self.results.append((regs.get("%xmm0"), steps))
                return
            if JUMP.match(mnem):
                target = int(ops[0].split()[0], 16)
                if target not in self.index:
                    raise ValueError("a jump out of the kernel at %x" % addr)
                if mnem != "jmp":
                    self.go(i + 1, regs, steps, budget)
                i = self.index[target]
                continue
            if base in FP_ARITH:
                kind = FP_ARITH[base]
                if mnem.startswith("v"):
                    src2, src1, dst = ops
                    node = make(kind, self.value(regs, src1, comment), self.value(regs, src2, comment))
                else:
                    src, dst = ops
                    node = make(kind, self.value(regs, dst, comment), self.value(regs, src, comment))
                regs[dst] = node
                steps.append((addr, mnem, node))
            elif FMA.match(mnem):
                form, order = FMA.match(mnem).groups()
                s3, s2, s1 = ops  # AT&T: the Intel operands in reverse
                v1, v2, v3 = regs.get(s1, ("undefined", s1)), self.value(regs, s2, comment), self.value(regs, s3, comment)
                a, b, c = {"132": (v1, v3, v2), "213": (v2, v1, v3), "231": (v2, v3, v1)}[order]
                kind = {"fmadd": "fma", "fmsub": "fms", "fnmadd": "fnma", "fnmsub": "fnms"}[form]
                node = make(kind, a, b, c)
                regs[s1] = node
                steps.append((addr, mnem, node))
            elif mnem in ("vmovsd", "movsd", "vmovapd", "movapd", "vmovaps", "movaps", "vmovq", "movq", "vmovd", "movd"):
                src, dst = ops
                if is_xmm(dst):
                    if is_gpr(src):
                        regs[dst] = ("qx",)  # from integer instructions
                    elif is_xmm(src):
                        regs[dst] = regs.get(src, ("undefined", src))
                    else:
                        regs[dst] = self.constant(src, comment)
                elif not is_gpr(dst):
                    raise ValueError("a store of a floating-point value at %x" % addr)
            elif mnem in ("vcvttsd2si", "cvttsd2si"):
                src = ops[0]
                steps.append((addr, mnem, make("truncate", self.value(regs, src, comment))))
            # x ^ x, the zeroing idiom: AT&T's three-operand form is
            # src2, src1, dst, so its sources are the first two.
            elif re.match(r"^v?(xorp[sd]|pxor)$", mnem) and len(set(ops[:2])) == 1 \
                    and all(is_xmm(o) for o in ops):
                regs[ops[-1]] = make("const", 0.0)
            elif INTEGER.match(mnem) and not any(is_xmm(o) for o in ops):
                pass
            else:
                raise ValueError("an instruction the check does not model: %x %s %s" % (addr, mnem, ", ".join(ops)))
            i += 1


def reachable(node, out):
    if node in out:
        return
    out.add(node)
    for a in node[1:]:
        if isinstance(a, tuple):
            reachable(a, out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--library", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--emit-constants", required=True, help="the proofs' emit_constants program")
    ap.add_argument("--objdump", default="objdump")
    args = ap.parse_args()

    constants = subprocess.run([args.emit_constants, "gappa"], check=True, capture_output=True, text=True).stdout
    res, names, order = model_graph(args.model, constants)
    name, body = read_function(args.objdump, args.library, ["__kcos_kernel_cos_hw", "__kernel_cos"])
    run = Run(body, read_memory(args.objdump, args.library))
    try:
        run.go()
    except ValueError as e:
        raise SystemExit("%s: %s" % (name, e))

    problems = []
    one = make("const", 1.0)
    seen_model = False
    for result, steps in run.results:
        used = set()
        if result == one:
            if not any(m.endswith("cvttsd2si") and n == make("truncate", ("x",)) for _, m, n in steps):
                problems.append("a path returns 1 without the truncating conversion of x")
            allowed = {make("truncate", ("x",))}
        elif result == res:
            seen_model = True
            reachable(result, used)
            # The tiny branch's test runs on the way: (int)x == 0 decides it.
            allowed = used | {make("truncate", ("x",))}
        else:
            where = first_difference(res, result) if result else None
            text = "a path returns\n  %s\nwhere the model has\n  res = %s" % (show(result, names), show(res, names))
            if where:
                text += "\nfirst difference: the model's\n  %s\nis there\n  %s" % (show(where[0], names), show(where[1], names))
            if text not in problems:
                problems.append(text)
            continue
        for addr, mnem, node in steps:
            if node not in allowed:
                problems.append("%x %s computes %s, which the result does not use" % (addr, mnem, show(node, names)))
    if not seen_model:
        problems.append("no path returns the model's result")
    if problems:
        print("%s in %s does not compute the model (%s):" % (name, args.library, args.model))
        for p in problems:
            print(" - " + p)
        sys.exit(1)
    print("%s: %d paths; each returns 1 (tiny, after truncating x) or the model's res, operation by operation:"
          % (name, len(run.results)))
    for node, n in sorted(names.items(), key=lambda kv: order.index(kv[1])):
        print("  %s = %s" % (n, show(node, names)))


if __name__ == "__main__":
    main()
