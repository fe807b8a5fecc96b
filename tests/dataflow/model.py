# SPDX-License-Identifier: MIT
"""The Gappa model's graph: the lines from "z rnd=" to "res rnd=" of
kernel_rounding.gappa.in, with the kernel's coefficients (C1 .. C6, from
k_cos_coefficients.h)."""
import re

from expressions import const, make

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

    def __init__(self, text, env):
        self.t, self.i, self.env = tokens(text), 0, env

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
            e = (op, e, self.term())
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
            return ("leaf", const(float.fromhex(tok) if tok.startswith("0x") else float(tok)))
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


class Model:
    """res, the model's result, from the leaves ("x",), ("y",) and
    ("qx",); names, each named value's node -> its name; order, the names
    in the model's order."""

    def __init__(self, model_path, constants):
        env = {"x": ("x",), "y": ("y",)}
        for name, value in constants.items():  # the coefficients, by name
            env[name] = const(value)
        with open(model_path) as f:
            lines = [l.split("#")[0].strip() for l in f]
        start = next(i for i, l in enumerate(lines) if l.startswith("z rnd="))
        end = next(i for i, l in enumerate(lines) if l.startswith("res rnd="))
        self.names, self.order = {}, []
        for line in lines[start:end + 1]:
            if not line:
                continue
            m = re.match(r"(\w+)\s*(rnd=|=)\s*(.*);$", line)
            if not m:
                raise ValueError("cannot read the model's line %r" % line)
            name, how, text = m.groups()
            if name == "qx":
                env[name] = ("qx",)  # from the high word of x: a leaf
                continue
            env[name] = lower(Parser(text, env).parse(), how == "rnd=")
            self.names[env[name]] = name
            self.order.append(name)
        self.res = env["res"]

    def with_fused_half_z(self):
        """The model with 0.5*z - qx as one fused multiply-subtract: the
        same value where 0.5*z is exact (the SIMD builds' lanes)."""
        def rewrite(n):
            if n[0] == "sub" and n[1][0] == "mul" and const(0.5) in n[1][1:]:
                a, b = n[1][1:]
                z = b if a == const(0.5) else a
                return make("fms", const(0.5), rewrite(z), rewrite(n[2]))
            return (n[0],) + tuple(rewrite(a) if isinstance(a, tuple) else a for a in n[1:])
        out = Model.__new__(Model)
        out.res = rewrite(self.res)
        out.names = {rewrite(n): name for n, name in self.names.items()}
        out.order = list(self.order)
        return out
