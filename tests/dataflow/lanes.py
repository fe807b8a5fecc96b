# SPDX-License-Identifier: MIT
"""The integer path of each result against the branch model, lane by lane.

A result whose floating-point graph is the model's has three leaves: the
x it squares, the y it multiplies x by, and qx, the split term.  In the
compiled code each is a bit-vector expression of the inputs (bitvec.py):
x and y a load, or a lane-wise choice of the load and 0 (tiny lanes), qx
built from x's high word by integer, compare, select and shuffle
instructions.  Here each, in each lane the result is stored to, is
evaluated on samples.py's inputs, together with the conditions on the
inputs that the path to the result took, and compared with what the
branch model gives for that lane's head and tail:

  the scalar kernel   a path returning 1 is taken only by tiny heads, a
                      path returning the model's res only by the others,
                      with qx the branch model's split term;
  the batch form      x is the head, or 0 in a tiny lane; y the tail, 0
                      in a tiny lane or without a tail array; qx the split
                      term of that x.

What this proves: on every sample that reaches a result, its leaves are
the model's, bit for bit.  The samples hold every head at each edge of
each threshold (T-1, T, T+1, either sign, four low words), in every lane,
so a threshold, split word or subtraction off by one, a lane mask
inverted or a lane taken from the wrong place shows; a change elsewhere
in the integer path that no sample tells apart from the model does not.
"""
import zlib

import bitvec as bv
from bitvec import Env, NotModelled, evaluate


class Group:
    """One lane of one result: its leaves (nodes), the conditions its path
    took, and where it was stored."""

    __slots__ = ("x", "y", "qx", "one", "conds", "where", "lane", "write")

    def __init__(self, x, y, qx, one, conds, where, lane, write=None):
        self.x, self.y, self.qx, self.one, self.conds, self.where, self.lane = x, y, qx, one, conds, where, lane
        self.write = write  # the lane's store-mask bit, if masked


def relevant(conds, roots):
    """The conditions that constrain the inputs of roots (nodes),
    transitively: the others are on inputs these leaves do not read."""
    want = set()
    for r in roots:
        if r is not None:
            want |= r.vars
    pending = [c_ for c_ in conds if c_[0].vars or c_[0].taint]
    out = []
    changed = True
    while changed:
        changed = False
        rest = []
        for c_ in pending:
            if c_[0].vars & want or (c_[0].taint is not None and not c_[0].vars):
                out.append(c_)
                want |= c_[0].vars
                changed = True
            else:
                rest.append(c_)
        pending = rest
    return tuple(sorted(set(out), key=lambda c_: (c_[2], c_[0].serial, c_[1])))


def describe(bits):
    return "0x%016X" % bits


class LaneCheck:
    def __init__(self, model, samples, batch, lib=None):
        self.model, self.samples, self.batch, self.lib = model, samples, batch, lib

    def positions(self, groups):
        """A number for each input the groups read: heads and tails
        numbered apart, lanes of one load together."""
        keys = set()
        for g in groups:
            for n in (g.x, g.y, g.qx, g.write) + tuple(c_[0] for c_ in g.conds):
                if n is not None:
                    for v in n.vars:
                        keys.add(v.args[0])
        loads = sorted({k[1] for k in keys if k[0] == "load"}, key=lambda s: (zlib.crc32(s.encode()), s))
        rank = {k: i for i, k in enumerate(loads)}
        pos = {}
        for k in keys:
            pos[k] = 0 if k[0] in ("x", "y") else 8 * rank[k[1]] + k[2]
        return pos

    def check(self, groups, weakened=None, first_only=False):
        """The problems found, at most one per kind, each with the first
        sample and lane that shows it (with first_only, the first problem
        alone); and the places some sample reached.  weakened: an
        operation of bitvec.py evaluated wrong on purpose."""
        groups = list(groups)
        self.stats = (len(groups), self.samples.count)
        pos = self.positions(groups)
        tails = set()
        heads_of = {}
        problems = []
        for g in groups:
            x_vars = self.x_input(g)
            if isinstance(x_vars, str):
                problems.append("%s: %s" % (g.where[0], x_vars))
                continue
            heads_of[id(g)] = x_vars
            if g.y is not None:
                others = sorted(g.y.vars - {x_vars} if x_vars is not None else g.y.vars)
                if len(others) > 1:
                    problems.append("%s: y in lane %d is built from %d inputs" % (g.where[0], g.lane, len(others)))
                    continue
                for v in others:
                    tails.add(v)
        reached = set()
        found = {}
        roots = [n for g in groups for n in (g.x, g.y, g.qx, g.write) + tuple(c_[0] for c_ in g.conds)]
        fast, inputs = bv.compiled(roots, weakened)
        for t in range(self.samples.count):
            values = {}
            env = Env(values, weakened)
            for key, p in pos.items():
                node = bv.var(key)
                values[node] = self.samples.tail(t, p) if node in tails else self.samples.head(t, p)
            if fast is not None:
                env.memo = fast([values[n] for n in inputs])
            for g in groups:
                if id(g) not in heads_of:
                    continue
                try:
                    if not all(bool(evaluate(c_[0], env)) == c_[1] for c_ in g.conds):
                        continue
                    if g.write is not None and not evaluate(g.write, env):
                        continue
                    reached.update(g.where)
                    msg = self.compare(g, heads_of[id(g)], env, tails)
                except NotModelled as e:
                    msg = "it depends on %s, which the check does not follow bit for bit" % self.where_text(e)
                    found.setdefault(("not modelled", msg), "%s: %s" % (g.where[0], msg))
                    if first_only:
                        return list(found.values()), reached
                    continue
                if msg:
                    found.setdefault(msg.split(":")[0], "%s, lane %d: %s" % (g.where[0], g.lane, msg))
                    if first_only:
                        return list(found.values()), reached
        problems += list(found.values())
        return problems, reached

    def where_text(self, e):
        where = e.args[0]
        if isinstance(where, int) and self.lib is not None:
            insn = self.lib.instruction_at(where)
            return "%x %s" % (where, insn.text if insn else "")
        return str(where)

    def x_input(self, g):
        """The input that is x in this lane: for the scalar kernel its
        argument, for the batch form the one load x's lane reads."""
        if not self.batch:
            return bv.var(("x",))
        if g.x is None:
            return None  # a result of 1
        vs = sorted(g.x.vars)
        if len(vs) != 1:
            return "x in lane %d is built from %d inputs" % (g.lane, len(vs))
        return vs[0]

    def compare(self, g, x_var, env, tails):
        m = self.model
        X = env.values[x_var] if x_var is not None else None
        if not self.batch:
            tiny = m.tiny(X)
            if g.one:
                if not tiny:
                    return "returns 1: at x = %s, which is not tiny (the branch model: %s)" % (
                        describe(X), m.branch_name(X))
                return None
            if tiny:
                return "the model's res: at x = %s, which is tiny (the branch model returns 1)" % describe(X)
            return self.split_term(g, env, X, X)
        y_vars = sorted(g.y.vars - {x_var}) if g.y is not None else []
        Y = env.values[y_vars[0]] if y_vars else 0
        tiny = m.tiny(X)
        x_want = 0 if tiny else X
        y_want = 0 if tiny else Y
        x_got = evaluate(g.x, env)
        if x_got != x_want:
            return "x: %s at the head %s, where the branch model has %s (%s)" % (
                describe(x_got), describe(X), describe(x_want), "a tiny lane: 0" if tiny else "the head")
        y_got = evaluate(g.y, env) if g.y is not None else 0
        if y_got != y_want:
            return "y: %s at the head %s and tail %s, where the branch model has %s (%s)" % (
                describe(y_got), describe(X), describe(Y), describe(y_want), "a tiny lane: 0" if tiny else "the tail")
        return self.split_term(g, env, X, x_want)

    def split_term(self, g, env, head, x):
        """qx against the branch model's split term for x, the head as
        evaluated (0 in a tiny lane)."""
        qx = evaluate(g.qx, env)
        want = self.model.split_term(x)
        if qx != want:
            return "the split term: qx = %s at the head %s, where the branch model has %s" % (
                describe(qx), describe(head), describe(want))
        return None
