# SPDX-License-Identifier: MIT
"""The expression graphs the check compares: nodes are tuples, equal when
they compute the same thing from the same inputs.

  ("x",), ("y",)          the scalar kernel's arguments
  ("load", key)           a vector loaded from an array (SIMD builds)
  ("const", bits)         a number, in every lane, by its binary64 bits
                          (const(v) makes one)
  ("mul", a, b), ("add", a, b), ("sub", a, b)
  ("fma", a, b, c)        a*b + c, rounded once
  ("fms", a, b, c)        a*b - c
  ("fnma", a, b, c)       c - a*b
  ("fnms", a, b, c)       -(a*b) - c
  ("neg", a), ("truncate", a)
  ("lanes", elems)        a value built from bits, lane by lane: elems a
                          tuple of 64-bit nodes of bitvec.py (what
                          integer, logic, compare, select and shuffle
                          instructions made)
  ("undefined", where)    a register or memory cell nothing here wrote

A product's two factors are kept in a canonical order: a*b and b*a round
to the same value.
"""

import struct

FUSED = ("fma", "fms", "fnma", "fnms")


class Node(tuple):
    """A node, its hash kept: paths compare their states, which hold
    whole graphs, by hashing them."""

    def __hash__(self):
        h = self.__dict__.get("_h")
        if h is None:
            h = self.__dict__["_h"] = tuple.__hash__(self)
        return h


def const(v):
    return ("const", struct.unpack("<Q", struct.pack("<d", v))[0])


def value_of(c):
    return struct.unpack("<d", struct.pack("<Q", c[1]))[0]


NEGATIVE_ZERO = const(-0.0)
LEAVES = ("x", "y", "load", "const")


def order_key(n):
    """A node's repr, kept on it once computed."""
    d = getattr(n, "__dict__", None)
    if d is None:
        return repr(n)
    k = d.get("_repr")
    if k is None:
        k = d["_repr"] = repr(n)
    return k


def ordered(a, b):
    return (a, b) if order_key(a) <= order_key(b) else (b, a)


def make(kind, *args):
    if kind in ("mul", "add"):
        return Node((kind,) + ordered(*args))
    if kind in FUSED:
        a, b, c = args
        flip = {"fma": "fms", "fms": "fma", "fnma": "fnms", "fnms": "fnma"}
        if c[0] == "neg":  # a*b + (-c) is a*b - c, and so on: negation is exact
            kind, c = flip[kind], c[1]
        elif c[0] == "mul" and NEGATIVE_ZERO in c[1:]:
            # p * -0 is -(p * 0) exactly, in every rounding mode (the
            # product is a zero, an infinity's NaN, or a NaN).
            kind = flip[kind]
            c = make("mul", c[2] if c[1] == NEGATIVE_ZERO else c[1], const(0.0))
        return Node((kind,) + ordered(a, b) + (c,))
    if kind == "neg" and args[0][0] == "neg":
        return args[0][1]
    return Node((kind,) + args)


def is_arithmetic(n):
    return n[0] in ("mul", "add", "sub", "neg", "truncate") + FUSED


def show(n, names=None, top=True):
    """n as an expression; below the top, the model's named values by name."""
    names = names or {}
    if not top and n in names:
        return names[n]
    k = n[0]

    def sub(a):
        text = show(a, names, False)
        simple = a in names or a[0] in LEAVES or a[0] in FUSED + ("neg", "truncate", "lanes")
        return text if simple else "(" + text + ")"

    if k in ("x", "y", "qx"):
        return k
    if k == "const":
        return float.hex(value_of(n))
    if k == "load":
        return "load[%s]" % (n[1],)
    if k == "mul":
        return "%s * %s" % (sub(n[1]), sub(n[2]))
    if k == "add":
        return "%s + %s" % (sub(n[1]), sub(n[2]))
    if k == "sub":
        return "%s - %s" % (sub(n[1]), sub(n[2]))
    if k == "lanes":
        return "bits(%s)" % ", ".join(repr(e) for e in n[1][:2]) + (", ..." if len(n[1]) > 2 else "")
    return "%s(%s)" % (k, ", ".join(sub(a) if isinstance(a, tuple) else str(a) for a in n[1:]))


def first_difference(a, b):
    """The outermost pair of subterms where a and b differ."""
    if a == b:
        return None
    if a[0] != b[0] or len(a) != len(b):
        return a, b
    diffs = [(p, q) for p, q in zip(a[1:], b[1:]) if p != q]
    if len(diffs) == 1 and isinstance(diffs[0][0], tuple) and isinstance(diffs[0][1], tuple):
        return first_difference(*diffs[0]) or (a, b)
    return a, b


def reachable(node, out):
    """Every node node is computed from, into the set out.  A negation
    folded into a fused operation (see make) counts as reached too."""
    stack = [node]
    while stack:
        n = stack.pop()
        if n in out:
            continue
        out.add(n)
        if n[0] in FUSED:  # what make folded into it
            out.add(("neg", n[3]))
            if n[3][0] == "mul" and const(0.0) in n[3][1:]:
                p = n[3][2] if n[3][1] == const(0.0) else n[3][1]
                out.add(make("mul", p, NEGATIVE_ZERO))
        for a in n[1:]:
            if isinstance(a, tuple) and a and isinstance(a[0], str):
                stack.append(a)
            elif isinstance(a, tuple):
                stack.extend(m for m in a if isinstance(m, tuple) and m and isinstance(m[0], str))
