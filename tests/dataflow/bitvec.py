# SPDX-License-Identifier: MIT
"""Integer values as exact bit-vector expressions over the kernel's inputs.

A node is an interned BV: its operation, its width in bits and its
arguments (nodes, integers, or floating-point nodes of expressions.py).
Two nodes built alike are one object, so equality is identity and a
node's hash is computed once.  Construction simplifies what is plain
(constants folded, a field of a concatenation taken from its part, a
choice with a known condition made, ...) so that a value moved through
integer registers and back is the same node again.

The leaves:
  c(w, v)            a constant
  var(name)          64 bits of an input: ("x",), ("y",) (the scalar
                     kernel's arguments) or ("load", key, lane) (lane
                     `lane` of the vector loaded at `key`)
  atom(w, name)      a value that depends on no input (an element count,
                     an address, a vector length): any value
  opaque(w, where)   a value computed from inputs by an instruction the
                     reader does not model bit for bit (`where` names
                     it); it cannot be evaluated
  undef(w, where)    a value nothing here wrote

evaluate() computes a node from the bits of the inputs.  A part of an
expression that depends on no input and is not a constant is taken as
all ones: where the code selects lanes by an element count (the last,
partial vector of an array), every lane counts as an element.
"""
import functools
import struct

from expressions import const


class NotModelled(ValueError):
    """An evaluation reached an opaque or undefined value."""


class BV:
    __slots__ = ("op", "w", "args", "vars", "taint", "serial", "_h", "__weakref__")

    def __hash__(self):
        return self._h

    def __eq__(self, other):
        return self is other

    def __ne__(self, other):
        return self is not other

    def __lt__(self, other):  # creation order
        return self.serial < other.serial

    def __repr__(self):
        # Short and deterministic: the factors of a product are ordered by
        # their repr (expressions.ordered).
        return "bv%d" % self.serial

    def __getitem__(self, i):
        # Some callers read value kinds as v[0]: a node is its own kind.
        if i == 0:
            return "bv"
        raise IndexError(i)

    @property
    def is_const(self):
        return self.op == "c"

    @property
    def value(self):
        return self.args[0]


_table = {}


def _intern(op, w, args):
    key = (op, w, args)
    n = _table.get(key)
    if n is not None:
        return n
    n = BV()
    n.op, n.w, n.args = op, w, args
    n._h = hash(key)
    vs, taint = frozenset(), None
    for a in args:
        if isinstance(a, BV):
            if a.vars:
                vs = vs | a.vars if vs else a.vars
            if taint is None and a.taint is not None:
                taint = a.taint
    if op == "var":
        vs = frozenset((n,))
    elif op in ("opaque", "undef"):
        taint = n
    n.vars, n.taint = vs, taint
    n.serial = len(_table)  # creation order: deterministic, unlike hashes of strings
    _table[key] = n
    return n


def mask(w):
    return (1 << w) - 1


def c(w, v):
    return _intern("c", w, (v & mask(w),))


def ones(w):
    return c(w, -1)


def var(name):
    return _intern("var", 64, (name,))


def atom(w, name):
    return _intern("atom", w, (name,))


def opaque(w, where, inputs=()):
    """A value computed at `where` from inputs (nodes) by an instruction
    the reader does not model bit for bit; where no input of the kernel
    flows in, an atom (any value) instead."""
    inputs = tuple(sorted({i for i in inputs if isinstance(i, BV) and (i.vars or i.taint)}))
    if not inputs:
        return atom(w, ("at", where))
    return _intern("opaque", w, (where,) + inputs)


def undef(w, where):
    return _intern("undef", w, (where,))


def signed(v, w):
    v &= mask(w)
    return v - (1 << w) if v >> (w - 1) else v


# ---- the operations ----
BITWISE = ("and", "or", "xor")


def binary(op, a, b):
    w = a.w
    if a.w != b.w:
        raise ValueError("%s of %d and %d bits" % (op, a.w, b.w))
    if a.is_const and b.is_const:
        x, y = a.value, b.value
        r = {"add": x + y, "sub": x - y, "mul": x * y, "and": x & y, "or": x | y, "xor": x ^ y}[op]
        return c(w, r)
    if op in ("add", "and", "or", "xor", "mul") and a.is_const:
        a, b = b, a  # the constant second
    m = mask(w)
    if b.is_const:
        k = b.value
        if op in ("add", "sub", "or", "xor") and k == 0:
            return a
        if op == "and" and k == 0:
            return c(w, 0)
        if op == "and" and k == m:
            return a
        if op == "or" and k == m:
            return ones(w)
        if op == "xor" and k == m:
            return not_(a)
    if a is b:
        if op in ("and", "or"):
            return a
        if op in ("xor", "sub"):
            return c(w, 0)
    if op in BITWISE and a.op == "ite" and b.op == "ite" and a.args[0] is b.args[0]:
        cond = a.args[0]
        return ite(cond, binary(op, a.args[1], b.args[1]), binary(op, a.args[2], b.args[2]))
    if op == "and":
        # A lane mask: all ones where cond holds.
        for m_, v in ((a, b), (b, a)):
            if m_.op == "sx" and m_.args[0].w == 1:
                return ite(m_.args[0], v, c(w, 0))
            if m_.op == "not" and m_.args[0].op == "sx" and m_.args[0].args[0].w == 1:
                return ite(m_.args[0].args[0], c(w, 0), v)
    if op in ("add", "and", "or", "xor", "mul") and repr_key(a) > repr_key(b) and not b.is_const:
        a, b = b, a
    return _intern(op, w, (a, b))


def repr_key(n):
    return n.serial


add, sub, mul = (functools.partial(binary, op) for op in ("add", "sub", "mul"))
and_, or_, xor = (functools.partial(binary, op) for op in ("and", "or", "xor"))


def not_(a):
    if a.is_const:
        return c(a.w, ~a.value)
    if a.op == "not":
        return a.args[0]
    if a.op == "ite":
        return ite(a.args[0], not_(a.args[1]), not_(a.args[2]))
    return _intern("not", a.w, (a,))


def neg(a):
    if a.is_const:
        return c(a.w, -a.value)
    if a.op == "neg":
        return a.args[0]
    if a.op == "zx" and a.args[0].w == 1:
        return sx(a.w, a.args[0])  # -(0 or 1): 0 or all ones
    return _intern("neg", a.w, (a,))


def shift(op, a, b):
    """shl, lshr, ashr of a by b bits (b any width; at least a's width
    shifts every bit out)."""
    w = a.w
    if b.is_const:
        k = b.value
        if k == 0:
            return a
        if a.is_const:
            if op == "shl":
                return c(w, a.value << k if k < w else 0)
            if op == "lshr":
                return c(w, a.value >> k if k < w else 0)
            return c(w, signed(a.value, w) >> min(k, w - 1))
        if k >= w and op != "ashr":
            return c(w, 0)
        if op == "shl" and k < w:
            return cat(ext(a, 0, w - k), c(k, 0))
        if op == "lshr" and k < w:
            return zx(w, ext(a, k, w - k))
        if op == "ashr" and k < w:
            return sx(w, ext(a, k, w - k))
    return _intern(op, w, (a, b))


def _by(op):
    return lambda a, k: shift(op, a, k if isinstance(k, BV) else c(8, k))


shl, lshr, ashr = _by("shl"), _by("lshr"), _by("ashr")


def ext(a, lo, w):
    """Bits lo .. lo+w-1 of a."""
    if lo < 0 or lo + w > a.w:
        raise ValueError("bits %d..%d of a %d-bit value" % (lo, lo + w - 1, a.w))
    if lo == 0 and w == a.w:
        return a
    if a.is_const:
        return c(w, a.value >> lo)
    op = a.op
    if op == "ext":
        return ext(a.args[0], a.args[1] + lo, w)
    if op == "cat":
        hi, low = a.args
        if lo + w <= low.w:
            return ext(low, lo, w)
        if lo >= low.w:
            return ext(hi, lo - low.w, w)
        return cat(ext(hi, 0, lo + w - low.w), ext(low, lo, low.w - lo))
    if op == "zx":
        inner = a.args[0]
        if lo >= inner.w:
            return c(w, 0)
        if lo + w <= inner.w:
            return ext(inner, lo, w)
        return zx(w, ext(inner, lo, inner.w - lo))
    if op == "sx":
        inner = a.args[0]
        if inner.w == 1:
            return inner if w == 1 else sx(w, inner)
        if lo + w <= inner.w:
            return ext(inner, lo, w)
    if op == "ite":
        return ite(a.args[0], ext(a.args[1], lo, w), ext(a.args[2], lo, w))
    if op in BITWISE:
        return binary(op, ext(a.args[0], lo, w), ext(a.args[1], lo, w))
    if op == "not":
        return not_(ext(a.args[0], lo, w))
    return _intern("ext", w, (a, lo))


def cat(hi, lo):
    """hi above lo."""
    w = hi.w + lo.w
    if hi.is_const and lo.is_const:
        return c(w, (hi.value << lo.w) | lo.value)
    if hi.op == "ext" and lo.op == "ext" and hi.args[0] is lo.args[0] and hi.args[1] == lo.args[1] + lo.w:
        return ext(hi.args[0], lo.args[1], w)
    if hi.op == "ite" and lo.op == "ite" and hi.args[0] is lo.args[0]:
        return ite(hi.args[0], cat(hi.args[1], lo.args[1]), cat(hi.args[2], lo.args[2]))
    if hi.is_const and hi.value == 0:
        return zx(w, lo)
    if hi.op == "cat":  # right-nested: cat(a, cat(b, lo)) keeps fields findable
        return cat(hi.args[0], cat(hi.args[1], lo))
    if lo.op == "cat" and hi.op == "ext" and lo.args[0].op == "ext":
        joined = cat(hi, lo.args[0])
        if joined.op != "cat":
            return cat(joined, lo.args[1])
    if hi.op == "sx" and lo.op == "sx" and hi.args[0] is lo.args[0] and hi.args[0].w == 1:
        return sx(w, hi.args[0])
    return _intern("cat", w, (hi, lo))


def extend(op, w, a):
    """a extended to w bits: with zeros (zx) or its sign (sx)."""
    if a.w == w:
        return a
    if a.w > w:
        return ext(a, 0, w)
    if a.is_const:
        return c(w, a.value if op == "zx" else signed(a.value, a.w))
    if a.op == op:
        return extend(op, w, a.args[0])
    return _intern(op, w, (a,))


def zx(w, a):
    return extend("zx", w, a)


def sx(w, a):
    return extend("sx", w, a)


def ite(cond, a, b):
    """a where the 1-bit cond is 1, else b."""
    if cond.w != 1:
        raise ValueError("a choice on %d bits" % cond.w)
    if cond.is_const:
        return a if cond.value else b
    if a is b:
        return a
    if cond.op == "not":
        return ite(cond.args[0], b, a)
    if a.w == 1 and a.is_const and b.is_const:
        return cond if a.value else not_(cond)
    if a.is_const and b.is_const and a.value == mask(a.w) and b.value == 0:
        return sx(a.w, cond)
    if a.is_const and b.is_const and b.value == mask(a.w) and a.value == 0:
        return sx(a.w, not_(cond))
    if a.op == "ite" and a.args[0] is cond:
        a = a.args[1]
    if b.op == "ite" and b.args[0] is cond:
        b = b.args[2]
    return _intern("ite", a.w, (cond, a, b))


def compare(op, a, b):
    """eq, ult (unsigned <) or slt (signed <): 1 bit."""
    if a.w != b.w:
        raise ValueError("%s of %d and %d bits" % (op, a.w, b.w))
    if a.is_const and b.is_const:
        x, y = a.value, b.value
        if op == "eq":
            return c(1, x == y)
        if op == "ult":
            return c(1, x < y)
        return c(1, signed(x, a.w) < signed(y, a.w))
    if op == "eq" and a is b:
        return c(1, 1)
    if op in ("ult", "slt") and a is b:
        return c(1, 0)
    if op == "eq" and b.is_const and a.w == 1:
        return a if b.value else not_(a)
    if op == "eq" and (a.is_const or b.is_const):
        k, other = (a, b) if a.is_const else (b, a)
        if other.op in ("sx", "zx") and other.args[0].w == 1:
            # a lane mask (all ones or 0) or a flag (1 or 0) against a constant
            cond = other.args[0]
            full = mask(other.w) if other.op == "sx" else 1
            if k.value == 0:
                return not_(cond)
            if k.value == full:
                return cond
            return c(1, 0)
    if op == "eq" and repr_key(a) > repr_key(b):
        a, b = b, a
    return _intern(op, 1, (a, b))


eq, ult, slt = (functools.partial(compare, op) for op in ("eq", "ult", "slt"))


def popcount(w, a):
    if a.is_const:
        return c(w, bin(a.value).count("1"))
    return _intern("popcount", w, (a,))


def float_bits(node, lane=0):
    """The 64 bits of lane `lane` of the floating-point node `node`."""
    kind = node[0]
    if kind == "const":
        return c(64, node[1])
    if kind == "load":
        return var(("load", node[1], lane))
    if kind in ("x", "y"):
        return var((kind,)) if lane == 0 else undef(64, "lane %d of %s" % (lane, kind))
    if kind == "lanes":
        elems = node[1]
        return elems[lane] if lane < len(elems) else undef(64, "lane %d of a %d-lane value" % (lane, len(elems)))
    if kind == "vconst":
        data = bytes.fromhex(node[1])
        if 8 * lane + 8 > len(data):
            return undef(64, "past a constant")
        return c(64, int.from_bytes(data[8 * lane:8 * lane + 8], "little"))
    if kind == "undefined":
        return undef(64, node[1:])
    return _intern("fb", 64, (node, lane))


def convert(w, node, mode):
    """node, a floating-point value, converted to a w-bit integer toward
    zero: mode "x86" gives the integer indefinite (the lowest) out of
    range, "saturate" the nearest bound (0 for a NaN)."""
    return _intern("cvt", w, (float_bits(node, 0), mode))


def as_float(n):
    """A 64-bit node as a floating-point node: the node it is the bits of,
    a constant, or the lanes of a value built from bits."""
    if n.op == "fb" and n.args[1] == 0:
        return n.args[0]
    if n.is_const:
        return ("const", n.value)
    if n.op == "var" and n.args[0][0] in ("x", "y"):
        return n.args[0]
    if n.op == "var" and n.args[0][0] == "load" and n.args[0][2] == 0:
        return ("load", n.args[0][1])
    return ("lanes", (n,))


# ---- evaluation ----
class Env:
    """The inputs' bits (var node -> 64-bit integer), and what evaluating
    under them found so far (node -> value)."""

    def __init__(self, values, weakened=None):
        self.values, self.memo = values, {}
        self.weakened = weakened  # an operation to get wrong on purpose (the checker's self-test)


def evaluate(n, env):
    memo = env.memo
    if n in memo:
        return memo[n]
    if not n.vars and n.op != "c" and n.taint is None:
        v = mask(n.w)  # no input in it: every lane taken as an element
    else:
        v = _evaluate(n, env)
    memo[n] = v
    return v


def _evaluate(n, env):
    op, w, a = n.op, n.w, n.args
    m = mask(w)
    if op == "c":
        return a[0]
    if op == "var":
        return env.values[n]
    if op in ("opaque", "undef"):
        raise NotModelled(a[0])
    weak = env.weakened == op
    if op in ("add", "sub", "mul", "and", "or", "xor"):
        x, y = evaluate(a[0], env), evaluate(a[1], env)
        if weak:
            return x
        return {"add": x + y, "sub": x - y, "mul": x * y, "and": x & y, "or": x | y, "xor": x ^ y}[op] & m
    if op == "not":
        x = evaluate(a[0], env)
        return x if weak else ~x & m
    if op == "neg":
        x = evaluate(a[0], env)
        return x if weak else -x & m
    if op in ("shl", "lshr", "ashr"):
        x, k = evaluate(a[0], env), evaluate(a[1], env)
        if weak:
            return x
        if op == "shl":
            return (x << k) & m if k < w else 0
        if op == "lshr":
            return x >> k if k < w else 0
        return (signed(x, w) >> min(k, w - 1)) & m
    if op == "ext":
        x = evaluate(a[0], env)
        return x & m if weak else (x >> a[1]) & m
    if op == "cat":
        hi, lo = evaluate(a[0], env), evaluate(a[1], env)
        return lo if weak else (hi << a[1].w) | lo
    if op == "zx":
        return evaluate(a[0], env)
    if op == "sx":
        x = evaluate(a[0], env)
        return x if weak else signed(x, a[0].w) & m
    if op == "ite":
        cond = evaluate(a[0], env)
        if weak:
            return evaluate(a[1], env)
        return evaluate(a[1], env) if cond else evaluate(a[2], env)
    if op in ("eq", "ult", "slt"):
        x, y = evaluate(a[0], env), evaluate(a[1], env)
        if weak:
            return 1
        if op == "eq":
            return int(x == y)
        if op == "ult":
            return int(x < y)
        return int(signed(x, a[0].w) < signed(y, a[0].w))
    if op == "popcount":
        x = evaluate(a[0], env)
        return bin(x).count("1") & m
    if op == "fb":
        raise NotModelled("the bits of a floating-point result")
    if op == "cvt":
        x = evaluate(a[0], env)
        return x & m if weak else convert_value(x, a[1], w)
    raise NotModelled("an operation %s" % op)


def convert_value(bits, mode, w):
    x = struct.unpack("<d", struct.pack("<Q", bits))[0]
    lo, hi = -(1 << (w - 1)), (1 << (w - 1)) - 1
    if x != x:
        return (lo if mode == "x86" else 0) & mask(w)
    t = int(x) if abs(x) != float("inf") else (hi + 1 if x > 0 else lo - 1)
    if t < lo or t > hi:
        t = lo if mode == "x86" else (lo if t < lo else hi)
    return t & mask(w)


# ---- showing ----
def show(n, depth=0):
    op, a = n.op, n.args
    if depth > 12:
        return "..."
    if op == "c":
        return "%#x" % a[0]
    if op == "var":
        name = a[0]
        return name[0] if name[0] in ("x", "y") else "load[%s][%d]" % (name[1], name[2])
    if op == "atom":
        return "any%d" % n.w
    if op in ("opaque", "undef"):
        return "%s(%s)" % (op, a[0])
    if op == "fb":
        return "bits(...)"
    if op == "cvt":
        return "int%d(...)" % n.w
    if op == "ext":
        return "%s[%d:%d]" % (show(a[0], depth + 1), a[1] + n.w - 1, a[1])
    parts = [show(x, depth + 1) if isinstance(x, BV) else str(x) for x in a]
    return "%s%d(%s)" % (op, n.w, ", ".join(parts))


def bits_of(x):
    return const(x)[1]


def cat_all(elems):
    """elems (element 0 lowest) as one node."""
    acc = elems[-1]
    for e in reversed(elems[:-1]):
        acc = cat(acc, e)
    return acc


# ---- evaluation, compiled ----
def closure(roots):
    """Every node the roots are computed from, children first."""
    seen, out, stack = set(), [], [r for r in roots if r is not None]
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)
        out.append(n)
        stack.extend(a for a in n.args if isinstance(a, BV))
    return sorted(out, key=lambda n: n.serial)


def compiled(roots, weakened=None):
    """A function computing every node of the roots' closure at once from
    the inputs' values (a list, in the order of the returned inputs), as
    evaluate() does; or None where some node cannot be evaluated (an
    opaque or undefined value, the bits of a floating-point result), which
    evaluate() reports where it is reached."""
    nodes = closure(roots)
    if not nodes or any(n.op in ("opaque", "undef", "fb") for n in nodes):
        return None, None
    name = {n: "n%d" % i for i, n in enumerate(nodes)}
    inputs = [n for n in nodes if n.op == "var"]
    index = {n: i for i, n in enumerate(inputs)}
    lines = []
    for n in nodes:
        lines.append("    %s = %s" % (name[n], _code(n, name, index, weakened)))
    src = "def f(V):\n%s\n    return (%s,)\n" % ("\n".join(lines) or "    pass", ", ".join(name[n] for n in nodes))
    scope = {"convert_value": convert_value}
    exec(compile(src, "<bitvec>", "exec"), scope)
    f = scope["f"]
    return (lambda values: dict(zip(nodes, f(values)))), inputs


def _code(n, name, index, weakened):
    op, w, a = n.op, n.w, n.args
    m = mask(w)
    if op == "c":
        return str(a[0])
    if op == "var":
        return "V[%d]" % index[n]
    if not n.vars:
        return str(m)  # no input in it: every lane taken as an element
    x = [name[v] if isinstance(v, BV) else v for v in a]
    weak = weakened == op
    if op in ("add", "sub", "mul", "and", "or", "xor"):
        if weak:
            return x[0]
        sym = {"add": "+", "sub": "-", "mul": "*", "and": "&", "or": "|", "xor": "^"}[op]
        return "(%s %s %s) & %d" % (x[0], sym, x[1], m) if op in ("add", "sub", "mul") else \
            "%s %s %s" % (x[0], sym, x[1])
    if op == "not":
        return x[0] if weak else "%s ^ %d" % (x[0], m)
    if op == "neg":
        return x[0] if weak else "-%s & %d" % (x[0], m)
    if op in ("shl", "lshr", "ashr"):
        if weak:
            return x[0]
        if op == "shl":
            return "((%s << %s) & %d if %s < %d else 0)" % (x[0], x[1], m, x[1], w)
        if op == "lshr":
            return "(%s >> %s if %s < %d else 0)" % (x[0], x[1], x[1], w)
        s = 1 << (w - 1)
        return "(((%s ^ %d) - %d) >> min(%s, %d)) & %d" % (x[0], s, s, x[1], w - 1, m)
    if op == "ext":
        return "%s & %d" % (x[0], m) if weak else "(%s >> %d) & %d" % (x[0], a[1], m)
    if op == "cat":
        return x[1] if weak else "(%s << %d) | %s" % (x[0], a[1].w, x[1])
    if op == "zx":
        return x[0]
    if op == "sx":
        s = 1 << (a[0].w - 1)
        return x[0] if weak else "((%s ^ %d) - %d) & %d" % (x[0], s, s, m)
    if op == "ite":
        return x[1] if weak else "(%s if %s else %s)" % (x[1], x[0], x[2])
    if op in ("eq", "ult", "slt"):
        if weak:
            return "1"
        if op == "eq":
            return "int(%s == %s)" % (x[0], x[1])
        if op == "ult":
            return "int(%s < %s)" % (x[0], x[1])
        s = 1 << (a[0].w - 1)
        return "int((%s ^ %d) - %d < (%s ^ %d) - %d)" % (x[0], s, s, x[1], s, s)
    if op == "popcount":
        return "bin(%s).count('1') & %d" % (x[0], m)
    if op == "cvt":
        return "%s & %d" % (x[0], m) if weak else "convert_value(%s, %r, %d)" % (x[0], a[1], w)
    raise NotModelled("an operation %s" % op)
