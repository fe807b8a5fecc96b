# SPDX-License-Identifier: MIT
"""A result of the compiled code against the model's res.

The code's graph has its own leaves: the argument registers of the scalar
kernel, the loads of the SIMD builds, and the split term as bits built
from x without arithmetic.  They are named after the model's leaves first
(x is what the code squares, y what it multiplies x by, qx the one value
built from bits), each only where it has the form the build may give it;
then the graphs must be equal."""
from expressions import FUSED, const, is_arithmetic, make, select


def walk(node, seen=None):
    seen = set() if seen is None else seen
    stack = [node]
    while stack:
        n = stack.pop()
        if n in seen or not isinstance(n, tuple) or not n or not isinstance(n[0], str):
            continue
        seen.add(n)
        yield n
        if n[0] in ("select", "bits"):
            stack.extend(n[1])
        elif n[0] != "load":
            stack.extend(a for a in n[1:] if isinstance(a, tuple))


class Leaves:
    """Which code nodes may stand for x, y and qx."""

    def __init__(self, simd):
        self.simd = simd

    def input_form(self, n, tail=False):
        zero = const(0.0)
        if not self.simd:
            return n == (("y",) if tail else ("x",))
        if n[0] == "load" or (tail and n == zero):
            return True
        # A lane-wise choice of the loaded value or 0 (tiny lanes, and the
        # lanes past the end of a partial vector).
        return n[0] == "select" and all(o[0] == "load" or o == zero for o in n[1])

    def split_form(self, n):
        if n[0] != "bits":
            return False
        return all(not is_arithmetic(i) and (self.input_form(i) or i == ("x",)) for i in n[1]) if n[1] else True


def substitute(node, names):
    """node with each code leaf of names replaced, products reordered."""
    if node in names:
        return names[node]
    if not isinstance(node, tuple) or not node or node[0] in ("const", "load", "bits", "mask", "undefined", "vconst"):
        return node
    if node[0] == "select":
        return select(*(substitute(o, names) for o in node[1]))
    args = [substitute(a, names) if isinstance(a, tuple) else a for a in node[1:]]
    if node[0] in ("mul", "add") + FUSED or node[0] == "neg":
        return make(node[0], *args)
    return (node[0],) + tuple(args)


def name_leaves(result, leaves):
    """The code's x, y and qx in result, as a map to the model's leaves,
    and any problem found naming them."""
    nodes = list(walk(result))
    squares = {n[1] for n in nodes if n[0] == "mul" and n[1] == n[2] and leaves.input_form(n[1])}
    problems = []
    names = {}
    if len(squares) == 1:
        x = squares.pop()
        names[x] = ("x",)
        tails = {(n[2] if n[1] == x else n[1]) for n in nodes if n[0] == "mul" and x in n[1:] and n[1] != n[2]}
        tails = {t for t in tails if leaves.input_form(t, tail=True)}
        if len(tails) == 1:
            names[tails.pop()] = ("y",)
    splits = {n for n in nodes if n[0] == "bits" and any(n in m[1:] for m in nodes if is_arithmetic(m))}
    if len(splits) > 1:
        problems.append("%d different values built from bits enter the arithmetic, where the model has one, qx"
                        % len(splits))
    tail = next((n for n, m in names.items() if m == ("y",)), None)
    tail_loads = {o for o in (tail[1] if tail[0] == "select" else (tail,)) if o[0] == "load"} if tail else set()
    for s in splits:
        # Built from x's bits: never from the tail's.
        inputs = set()
        for i in s[1]:
            inputs.update(i[1] if i[0] == "select" else (i,))
        if leaves.split_form(s) and not inputs & tail_loads:
            names[s] = ("qx",)
    return names, problems
