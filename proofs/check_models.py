#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks, before anything is proved, that each interval's Gappa script models
the kernel as the Coq model does:
    proofs/check_models.py COQDIR
reads, in COQDIR (as emit.sh wrote it), every Gappa script rounding_*.g, the
Coq model kernel_model.v, its constants (constants.v) and the lemma of the
intervals file that takes the script's certificate (intervals_*.v: the interval's
heads, its tail, its rounding mode and its split term).  For every interval it
compares, value by value in the kernel's order (z, p1 ... p5, r, t, s, qx,
a, hz, d, res), the expression Gappa bounds with the one Coq's model
computes, each operation with its rounding and each constant by its exact
value; then the exact value M = 1 - qx - (hz - s) (every rounding left out),
the rounding format, and the ranges of x and y.

Coq checks all of this too, but only when it reaches the interval's lemma,
after every certificate is compiled, and a difference there shows as a
failed conversion or an unproved step.  Here a difference stops the proof
at once, naming the interval, the value and both sides:
    rounding_fixed_dn_0.g: the Gappa script and the Coq model differ at p3:
      Gappa: rnd(z * p2 + 0x1.a01a019cb1591p-16)
      Coq:   rnd(z * p2 + C3)
      the constant 0x1.a01a019cb1591p-16 of the Gappa script is C3 = 0x1.a01a019cb159p-16 in the Coq model
Exit status 0 when every interval agrees, 1 at the first interval that does not
(with the count of the others that differ too), 2 when a file cannot be
read as expected."""

import glob
import os
import re
import sys
from fractions import Fraction

# Gappa's binary formats: (precision, least exponent), as Flocq's FLT_exp.
GAPPA_FORMATS = {"ieee_32": (24, -149), "ieee_64": (53, -1074), "ieee_128": (113, -16494), "x86_80": (64, -16445)}
# Flocq's rounding functions, by the name Gappa gives the mode.
FLOCQ_MODES = {"ZnearestE": "ne", "Zceil": "up", "Zfloor": "dn", "Ztrunc": "zr"}
# The values compared, in the kernel's order, by the names both models give
# them (Coq's d is the record field d_of, its res the kernel's result).
MODEL_VALUES = ["z", "p1", "p2", "p3", "p4", "p5", "r", "t", "s", "qx", "a", "hz", "d", "res"]


class Unreadable(Exception):
    pass


# ---- Expressions ----
# ("num", Fraction), ("var", name), ("op", sym, a, b), ("neg", a),
# ("round", (kind, args...), a) with kind "float" (prec, emin, mode) or
# "fixed" (exponent, mode).  A variable that names a value of the model
# stays a name until expanded.

def show_number(q):
    """q as a hex float (as C's %a writes it) when it is a binary64 number, else as a fraction."""
    f = float(q)
    if Fraction(f) != q:
        return str(q)
    m = re.fullmatch(r"(-?0x[01])(?:\.([0-9a-f]*?))?0*p([-+]\d+)", f.hex())
    return f"{m.group(1)}{'.' + m.group(2) if m.group(2) else ''}p{m.group(3)}" if m else f.hex()


def show(e, names=None):
    """Text of e; a number that a constant name stands for in NAMES shows as that name."""
    kind = e[0]
    if kind == "num":
        if names and e[1] in names:
            return names[e[1]]
        return show_number(e[1])
    if kind == "var":
        return e[1]
    if kind == "neg":
        return "-" + show(e[1], names)
    if kind == "op":
        a, b = (show(x, names) for x in e[2:])
        if e[1] in "*/" and e[2][0] == "op" and e[2][1] in "+-":
            a = "(" + a + ")"
        if e[3][0] == "op" and (e[1] in "*/" or (e[1] == "-" and e[3][1] in "+-")):
            b = "(" + b + ")"
        return f"{a} {e[1]} {b}"
    fmt = e[1]
    inner = show(e[2], names)
    if fmt[0] == "fixed":
        return f"{show_format(fmt)}({inner})"
    return f"rnd({inner})"


def show_format(fmt):
    return f"{fmt[0]}<{','.join(str(v) for v in fmt[1:])}>"


def tokens(text, pattern):
    out, pos = [], 0
    while pos < len(text):
        m = pattern.match(text, pos)
        if not m:
            raise Unreadable(f"cannot read {text[pos:pos + 30]!r}")
        pos = m.end()
        if m.group().strip():
            out.append(m.group().strip())
    return out


class Parser:
    def __init__(self, toks):
        self.toks, self.i = toks, 0

    def peek(self):
        return self.toks[self.i] if self.i < len(self.toks) else None

    def take(self, expected=None):
        t = self.peek()
        if t is None or (expected is not None and t != expected):
            raise Unreadable(f"expected {expected!r}, found {t!r} in {' '.join(self.toks)}")
        self.i += 1
        return t

    def done(self):
        if self.peek() is not None:
            raise Unreadable(f"unexpected {self.peek()!r} in {' '.join(self.toks)}")

    def group(self):
        """The rest of a parenthesised term, after its "(" was taken."""
        e = self.sum()
        self.take(")")
        return e

    def sum(self):
        e = self.product()
        while self.peek() in ("+", "-"):
            e = ("op", self.take(), e, self.product())
        return e

    def product(self):
        e = self.unary()
        while self.peek() in ("*", "/"):
            e = ("op", self.take(), e, self.unary())
        return e

    def unary(self):
        if self.peek() == "-":
            self.take()
            e = self.unary()
            return ("num", -e[1]) if e[0] == "num" else ("neg", e)
        return self.atom()


# ---- Gappa ----

GAPPA_TOKEN = re.compile(r"\s*(0x[0-9a-fA-F.]+p[-+]?\d+|\d+(\.\d+)?(b[-+]?\d+)?|fixed<[^>]*>|float<[^>]*>|"
                         r"rnd=|->|/\\|[A-Za-z_][A-Za-z0-9_]*|[-+*/()\[\],;{}=@|?]|\s+)")


def gappa_number(t):
    if t.startswith("0x"):
        m = re.fullmatch(r"0x([0-9a-fA-F]*)(?:\.([0-9a-fA-F]*))?p([-+]?\d+)", t)
        whole, frac, exp = m.group(1), m.group(2) or "", int(m.group(3))
        return Fraction(int(whole + frac or "0", 16)) * Fraction(2) ** (exp - 4 * len(frac))
    if "b" in t:
        m, e = t.split("b")
        return Fraction(m) * Fraction(2) ** int(e)
    return Fraction(t)


def rounding_format(t):
    """fixed<K,MODE> or float<FORMAT,MODE> as (kind, args..., mode)."""
    m = re.fullmatch(r"(fixed|float)<\s*([^,>]+?)\s*,\s*(\w+)\s*>", t)
    if not m:
        raise Unreadable(f"cannot read the rounding {t!r}")
    if m.group(1) == "fixed":
        return ("fixed", int(m.group(2)), m.group(3))
    if m.group(2) not in GAPPA_FORMATS:
        raise Unreadable(f"unknown format {m.group(2)!r}")
    return ("float",) + GAPPA_FORMATS[m.group(2)] + (m.group(3),)


class GappaParser(Parser):
    def __init__(self, toks, roundings):
        super().__init__(toks)
        self.roundings = roundings

    def atom(self):
        t = self.take()
        if t == "(":
            return self.group()
        if re.match(r"0x|\d", t):
            return ("num", gappa_number(t))
        if t.startswith(("fixed<", "float<")):
            fmt = rounding_format(t)
        elif t in self.roundings and self.peek() == "(":
            fmt = self.roundings[t]
        else:
            return ("var", t)
        self.take("(")
        return ("round", fmt, self.group())


def round_every_operation(e, fmt):
    """"v rnd= e": every operation of e rounded."""
    if e[0] == "op":
        return ("round", fmt, ("op", e[1], round_every_operation(e[2], fmt), round_every_operation(e[3], fmt)))
    if e[0] == "neg":
        return ("neg", round_every_operation(e[1], fmt))
    return e


def read_gappa(path):
    """The script's definitions (name -> expression), its rounding, and the ranges of its hypotheses."""
    text = re.sub(r"#[^\n]*", "", open(path).read())
    roundings, defs = {}, {}
    block = re.search(r"\{(.*?)->", text, re.S)
    if not block:
        raise Unreadable(f"{path}: no hypotheses")
    body = text[:block.start()]
    for statement in body.split(";"):
        toks = tokens(statement, GAPPA_TOKEN)
        if not toks:
            continue
        if toks[0] == "@":
            if len(toks) != 4 or toks[2] != "=":
                raise Unreadable(f"{path}: cannot read {statement.strip()!r}")
            roundings[toks[1]] = rounding_format(toks[3])
            continue
        name, assign = toks[0], toks[1]
        p = GappaParser(toks[2:], roundings)
        e = p.sum()
        p.done()
        if assign == "rnd=":
            if len(roundings) != 1:
                raise Unreadable(f"{path}: 'rnd=' with {len(roundings)} roundings defined")
            e = round_every_operation(e, next(iter(roundings.values())))
        elif assign != "=":
            raise Unreadable(f"{path}: cannot read {statement.strip()!r}")
        defs[name] = e
    ranges = {}
    for m in re.finditer(r"([A-Za-z_]\w*)\s+in\s+\[([^\],]*),([^\]]*)\]", block.group(1)):
        lo, hi = (GappaParser(tokens(s, GAPPA_TOKEN), roundings).sum() for s in (m.group(2), m.group(3)))
        ranges[m.group(1)] = (lo, hi)
    return defs, roundings, ranges


# ---- Coq ----

COQ_TOKEN = re.compile(r"\s*([A-Za-z_][A-Za-z0-9_'.]*|-?\d+|[-+*/()]|\s+)")


class CoqParser(Parser):
    """Coq terms of the model: infix + - * /, application, parentheses."""

    def unary(self):
        if self.peek() == "-":
            self.take()
            e = self.unary()
            return ("num", -e[1]) if e[0] == "num" else ("neg", e)
        return self.application()

    def application(self):
        head = self.atom()
        args = []
        while self.peek() is not None and self.peek() not in "+-*/)":
            args.append(self.atom())
        return head if not args else ("app", head, args)

    def atom(self):
        t = self.take()
        if t == "(":
            return self.group()
        if re.fullmatch(r"-?\d+", t):
            return ("int", int(t))
        return ("var", t)


def coq_term(text):
    p = CoqParser(tokens(text, COQ_TOKEN))
    e = p.sum()
    p.done()
    return e


def coq_int(e):
    if e[0] == "int":
        return e[1]
    if e[0] == "num" and e[1].denominator == 1:
        return int(e[1])
    raise Unreadable(f"not an integer: {e}")


class CoqModel:
    """kernel_model.v and constants.v, as expressions."""

    def __init__(self, coqdir):
        model = open(os.path.join(coqdir, "kernel_model.v")).read()
        constants = open(os.path.join(coqdir, "constants.v")).read()
        self.values = {}
        for m in re.finditer(r"Definition (\w+) : R := (.*?)\.\s", constants + "\n" + model):
            try:
                e = self.interpret(coq_term(m.group(2)), {}, None)
            except Unreadable:
                continue
            if e[0] == "num":
                self.values[m.group(1)] = e[1]
        m = re.search(r"Notation fexp := \(FLT_exp \((-?\d+)\) (\d+)\)\.", model)
        if not m:
            raise Unreadable("kernel_model.v: no 'Notation fexp := (FLT_exp (EMIN) PREC)'")
        self.binary64 = (int(m.group(2)), int(m.group(1)))
        m = re.search(r"Definition rnd_of \(md : mode\) : R -> Z :=\s*match md with(.*?)end\.", model, re.S)
        if not m:
            raise Unreadable("kernel_model.v: no rnd_of")
        self.mode_of = {c: FLOCQ_MODES[f] for c, f in re.findall(r"\|\s*(\w+)\s*=>\s*(\w+)", m.group(1))}
        m = re.search(r"Definition evaluate \(rnd : R -> R\) \(qx x y : R\) : stages :=(.*?)\.\n", model, re.S)
        if not m:
            raise Unreadable("kernel_model.v: no 'Definition evaluate (rnd : R -> R) (qx x y : R) : stages'")
        body = m.group(1)
        self.lets = [(n, coq_term(t)) for n, t in re.findall(r"let (\w+) := (.*?) in\n", body)]
        stages = re.search(r"Record stages := Stages \{(.*?)\}\.", model, re.S)
        result = re.search(r"\n\s*Stages (.*)$", body.strip("\n"))
        if not stages or not result:
            raise Unreadable("kernel_model.v: no Record stages or no Stages at the end of evaluate")
        fields = [f.split(":")[0].strip() for f in stages.group(1).split(";")]
        args = coq_term("Stages " + result.group(1))[2]
        if len(args) != len(fields):
            raise Unreadable("kernel_model.v: Stages takes as many values as the record has fields")
        self.fields = dict(zip(fields, args))
        m = re.search(r"Definition before_last \(rnd : R -> R\) \(qx x y : R\) : R :=\s*let st := evaluate rnd qx x y in (.*?)\.\n",
                      model)
        if not m:
            raise Unreadable("kernel_model.v: no before_last")
        self.before_last = coq_term(m.group(1))
        if not re.search(r"else rounded \(rnd_of md\) \(before_last \(rounded \(rnd_of md\)\) \(split_term \(Rabs x\)\) x y\)\.",
                          model):
            raise Unreadable("kernel_model.v: the kernel is not rounded (rnd_of md) (before_last ...)")

    def interpret(self, e, env, rnd):
        """e with the names of ENV bound, rnd the rounding of the model (None: exact)."""
        kind = e[0]
        if kind == "int":
            return ("num", Fraction(e[1]))
        if kind == "num":
            return e
        if kind == "var":
            if e[1] in env:
                return env[e[1]]
            if e[1] in self.values:
                return ("num", self.values[e[1]])
            return e
        if kind == "neg":
            a = self.interpret(e[1], env, rnd)
            return ("num", -a[1]) if a[0] == "num" else ("neg", a)
        if kind == "op":
            return ("op", e[1], self.interpret(e[2], env, rnd), self.interpret(e[3], env, rnd))
        head, args = e[1], e[2]
        name = head[1] if head[0] == "var" else None
        if name == "rnd" and len(args) == 1:
            a = self.interpret(args[0], env, rnd)
            return a if rnd is None else ("round", rnd, a)
        if name == "float2R" and len(args) == 1 and args[0][0] == "app" and args[0][1] == ("var", "Float2"):
            m, x = (coq_int(self.interpret(a, env, rnd)) for a in args[0][2])
            return ("num", Fraction(m) * Fraction(2) ** x)
        if name == "bpow" and len(args) == 2 and args[0] == ("var", "radix2"):
            return ("num", Fraction(2) ** coq_int(self.interpret(args[1], env, rnd)))
        if name == "round" and len(args) == 4 and args[0] == ("var", "radix2"):
            fexp, mode = args[1], args[2]
            if fexp[0] == "app" and fexp[1] == ("var", "FIX_exp") and mode[0] == "var" and mode[1] in FLOCQ_MODES:
                k = coq_int(self.interpret(fexp[2][0], env, rnd))
                return ("round", ("fixed", k, FLOCQ_MODES[mode[1]]), self.interpret(args[3], env, rnd))
        raise Unreadable(f"cannot read the Coq term {e}")

    def interval(self, mode, qx):
        """Each value of the model for one interval: mode a constructor, qx the split term's expression."""
        rnd = ("float",) + self.binary64 + (self.mode_of[mode],)
        out = {}
        for exact, r in ((False, rnd), (True, None)):
            env = {"qx": self.interpret(qx, {}, None), "x": ("var", "x"), "y": ("var", "y")}
            vals = {"qx": env["qx"]}
            for name, term in self.lets:
                env[name] = vals[name] = self.interpret(term, env, r)
            fields = {f: self.interpret(t, env, r) for f, t in self.fields.items()}
            accessors = {f"{f} st": v for f, v in fields.items()}
            last = self.interpret_fields(self.before_last, accessors, env, r)
            if exact:
                out["M"] = last
                out["Ma"] = vals["a"]
            else:
                vals["d"] = fields["d_of"]
                vals["res"] = ("round", rnd, last)
                out.update(vals)
        return out, rnd

    def interpret_fields(self, e, accessors, env, rnd):
        if e[0] == "app" and e[1][0] == "var" and len(e[2]) == 1 and e[2][0] == ("var", "st"):
            key = f"{e[1][1]} st"
            if key in accessors:
                return accessors[key]
        if e[0] == "op":
            return ("op", e[1], self.interpret_fields(e[2], accessors, env, rnd),
                    self.interpret_fields(e[3], accessors, env, rnd))
        return self.interpret(e, env, rnd)


def read_intervals(coqdir):
    """For each certificate, what each lemma of the intervals files that takes
    it takes of it: mode, qx, ranges."""
    lemmas = {}
    for path in sorted(glob.glob(os.path.join(coqdir, "intervals_*.v"))):
        text = open(path).read()
        for m in re.finditer(r"Lemma holds_\d+ : forall x y, binary64 x -> binary64 y ->(.*?)"
                             r"Proof\. solve_interval Kcos\.(\w+)\.kcos_goals", text, re.S):
            statement, cert = m.group(1), m.group(2)
            r = re.search(r"float2R \(Float2 \((-?\d+)\) \((-?\d+)\)\) <= x <= float2R \(Float2 \((-?\d+)\) \((-?\d+)\)\) ->"
                          r"\s*Rabs y <= bpow radix2 \((-?\d+)\)", statement)
            q = re.search(r"interval_holds (\w+) .*\(rounded \(rnd_of (\w+)\) \(before_last \(rounded \(rnd_of (\w+)\)\) "
                          r"(.*) x y\) - cos \(x \+ y\)\)\.\s*$", statement, re.S)
            if not r or not q or len(set(q.groups()[:3])) != 1:
                raise Unreadable(f"{os.path.basename(path)}: cannot read the lemma that takes {cert}"
                                 " (in one rounding mode throughout)")
            lm, le, hm, he, ye = (int(v) for v in r.groups())
            lemmas.setdefault(cert, []).append({
                "file": os.path.basename(path), "mode": q.group(1), "qx": coq_term(q.group(4)),
                "x": (Fraction(lm) * Fraction(2) ** le, Fraction(hm) * Fraction(2) ** he),
                "y": (-Fraction(2) ** ye, Fraction(2) ** ye),
            })
    return lemmas


# ---- The comparison ----

def expand(e, defs, atoms):
    """e with every name Gappa defines replaced by its definition, ATOMS left as names."""
    kind = e[0]
    if kind == "var":
        if e[1] in atoms or e[1] not in defs:
            return e
        return expand(defs[e[1]], defs, atoms)
    if kind == "op":
        return ("op", e[1], expand(e[2], defs, atoms), expand(e[3], defs, atoms))
    if kind == "neg":
        a = expand(e[1], defs, atoms)
        return ("num", -a[1]) if a[0] == "num" else ("neg", a)
    if kind == "round":
        return ("round", e[1], expand(e[2], defs, atoms))
    return e


def first_difference(a, b):
    """The smallest subterms in which a and b differ (both operands of an
    operation, where both differ), or None."""
    if a == b:
        return None
    if a[0] == b[0] == "op" and a[1] == b[1]:
        if a[2] == b[2]:
            return first_difference(a[3], b[3])
        if a[3] == b[3]:
            return first_difference(a[2], b[2])
    if a[0] == b[0] and a[0] in ("round", "neg") and a[1:-1] == b[1:-1]:
        return first_difference(a[-1], b[-1])
    return a, b


def fold_names(e, names):
    """e with the model's values NAMES (expression -> name) shown as names."""
    for name, value in names:
        if e == value:
            return ("var", name)
    if e[0] == "op":
        return ("op", e[1], fold_names(e[2], names), fold_names(e[3], names))
    if e[0] in ("round", "neg"):
        return e[:-1] + (fold_names(e[-1], names),)
    return e


def compare_interval(path, model, lemma):
    """The first difference of one interval, as lines of text, or None."""
    defs, roundings, ranges = read_gappa(path)
    coq, rnd = model.interval(lemma["mode"], lemma["qx"])
    script = os.path.basename(path)
    where = f"{lemma['file']}, the lemma that takes {script[:-2]}"
    def differ(what, gappa, coq, *more):
        return [f"{script}: the Gappa script and the Coq model differ {what}:",
                f"  Gappa: {gappa}", f"  Coq:   {coq}"] + list(more)

    # The format, x and y binary64 numbers.
    if list(roundings.values()) != [rnd]:
        return differ("on the rounding", ", ".join(f"@{n} = {show_format(f)}" for n, f in roundings.items()),
                      f"{show_format(rnd)} ({where})")
    for v in ("x", "y"):
        d = defs.get(v)
        if not (d and d[0] == "round" and d[1][1:3] == model.binary64 and d[2][0] == "var"):
            return [f"{script}: {v} is not a binary64 number in the Gappa script ({v} = {show(d) if d else 'nothing'})"]
    # The ranges of x and y.
    for v in ("x", "y"):
        lo, hi = ranges.get(v, (None, None))
        got = tuple(e[1] if e and e[0] == "num" else None for e in (lo, hi))
        if got != lemma[v]:
            shown = ", ".join("?" if g is None else show_number(g) for g in got)
            want = ", ".join(show_number(g) for g in lemma[v])
            return differ(f"on the range of {v}", f"{v} in [{shown}]", f"{v} in [{want}] ({where})")
    atoms = {"x", "y"}
    names = {value: name for name, value in model.values.items()}
    known = []
    for name in MODEL_VALUES + ["Ma", "M"]:
        want = coq[name]
        if name not in defs:
            return [f"{script}: the Gappa script has no {name}, which the Coq model computes: {show(want, names)}"]
        got = expand(("var", name), defs, atoms)
        diff = first_difference(got, want)
        if diff:
            a, b = diff
            gappa, coq = show(defs[name]), show(fold_names(want, known), names)
            if a[0] == "num" and b[0] == "num":
                constant = names.get(b[1])
                return differ(f"at {name}", gappa, coq, f"  the constant {show_number(a[1])} of the Gappa script is "
                              f"{constant + ' = ' if constant else ''}{show_number(b[1])} in the Coq model")
            a, b = show(fold_names(a, known), names), show(fold_names(b, known), names)
            return differ(f"at {name}", gappa, coq, *([f"  where Gappa has {a} and Coq {b}"] if (a, b) != (gappa, coq) else []))
        known.append((name, want))
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: proofs/check_models.py COQDIR", file=sys.stderr)
        return 2
    coqdir = sys.argv[1]
    try:
        model = CoqModel(coqdir)
        lemmas = read_intervals(coqdir)
        scripts = sorted(glob.glob(os.path.join(coqdir, "rounding_*.g")))
        if not scripts:
            raise Unreadable(f"{coqdir}: no Gappa script rounding_*.g")
        differing = []
        for path in scripts:
            name = os.path.basename(path)[:-2]
            if name not in lemmas:
                raise Unreadable(f"{name}.g: no intervals file takes its certificate")
            for lemma in lemmas[name]:
                lines = compare_interval(path, model, lemma)
                if lines:
                    differing.append(lines)
                    break
    except (Unreadable, OSError, KeyError) as e:
        print(f"check_models: {e}", file=sys.stderr)
        return 2
    if differing:
        print("\n".join(differing[0]), file=sys.stderr)
        if len(differing) > 1:
            print(f"  (and {len(differing) - 1} other scripts of the {len(scripts)} differ)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
