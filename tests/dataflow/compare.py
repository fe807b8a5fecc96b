# SPDX-License-Identifier: MIT
"""A result of the compiled code against the model's res.

The code's graph has its own leaves: the argument registers of the scalar
kernel, the loads of the SIMD builds, and values built from bits (a
lane-wise choice of a load and 0, the split term).  They are named after
the model's leaves first (x is what the code squares, y what it
multiplies x by, qx the one other leaf), each only where it has a form
the build may give it; then the graphs must be equal.  What each leaf is,
bit for bit, lanes.py checks."""
from expressions import FUSED, const, is_arithmetic, make

LEAF_KINDS = ("x", "y", "load", "lanes", "const")


def walk(node, seen=None):
    seen = set() if seen is None else seen
    stack = [node]
    while stack:
        n = stack.pop()
        if n in seen or not isinstance(n, tuple) or not n or not isinstance(n[0], str):
            continue
        seen.add(n)
        yield n
        if n[0] not in ("load", "lanes", "const"):
            stack.extend(a for a in n[1:] if isinstance(a, tuple))


def substitute(node, names):
    """node with each code leaf of names replaced, products reordered."""
    if node in names:
        return names[node]
    if not isinstance(node, tuple) or not node or node[0] in ("const", "load", "lanes", "undefined"):
        return node
    args = [substitute(a, names) if isinstance(a, tuple) else a for a in node[1:]]
    if node[0] in ("mul", "add") + FUSED or node[0] == "neg":
        return make(node[0], *args)
    return (node[0],) + tuple(args)


def name_leaves(result, batch):
    """The code's x, y and qx in result (a map code leaf -> the model's
    leaf), and any problem found naming them."""
    nodes = list(walk(result))
    problems = []
    names = {}

    def leaf(n):
        return n[0] in LEAF_KINDS and n[0] != "const"

    squares = {n[1] for n in nodes if n[0] == "mul" and n[1] == n[2] and leaf(n[1])}
    x = y = None
    if len(squares) == 1:
        x = squares.pop()
        tails = {(n[2] if n[1] == x else n[1]) for n in nodes if n[0] == "mul" and x in n[1:] and n[1] != n[2]}
        tails = {t for t in tails if leaf(t) or t == const(0.0)}
        if len(tails) == 1:
            y = tails.pop()
    if not batch:
        if x is not None and x != ("x",):
            problems.append("what it squares is not the argument x")
            x = None
        if y is not None and y != ("y",):
            problems.append("what it multiplies x by is not the argument y")
            y = None
    if x is not None:
        names[x] = ("x",)
    if y is not None:
        names[y] = ("y",)  # a zero where there is no tail array
    others = {n for n in nodes if leaf(n) and n not in (x, y) and any(n in m[1:] for m in nodes if is_arithmetic(m))}
    if len(others) > 1:
        problems.append("%d different values built from bits enter the arithmetic, where the model has one, qx"
                        % len(others))
    elif others:
        q = others.pop()
        if batch or q[0] == "lanes":
            names[q] = ("qx",)
    return names, problems, {"x": x, "y": y, "qx": next((k for k, v in names.items() if v == ("qx",)), None)}
