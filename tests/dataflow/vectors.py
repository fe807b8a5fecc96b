# SPDX-License-Identifier: MIT
"""Vector registers lane by lane: ("vec", esize, elems), elems a tuple of
bit-vector nodes (bitvec.py) of esize bits each, element 0 lowest.

A register holds either a floating-point node of expressions.py, the same
expression in every 64-bit lane over that lane's inputs (what arithmetic
makes), or a vec (what integer, logic, shuffle and mask instructions make).
Reading one as the other is exact both ways: lane j of a node is
float_bits(node, j), and a vec whose lanes are the bits of one node, lane
for lane, is that node again."""
import bitvec as bv
from bitvec import BV


from expressions import Node, make


class Vec(Node):
    """("vec", esize, elems), its hash kept (paths compare states by it)."""


def vec(esize, elems):
    return Vec(("vec", esize, tuple(elems)))


def is_vec(v):
    return isinstance(v, tuple) and v and v[0] == "vec"


def regroup(elems, old, new):
    """elems of old bits as elements of new bits."""
    if old == new:
        return tuple(elems)
    if new < old:
        k = old // new
        return tuple(bv.ext(e, i * new, new) for e in elems for i in range(k))
    k = new // old
    out = []
    for i in range(0, len(elems) - k + 1, k):
        acc = elems[i]
        for j in range(1, k):
            acc = bv.cat(elems[i + j], acc)
        out.append(acc)
    return tuple(out)


_elements = {}


def elements(value, esize, nbytes):
    """The first nbytes bytes of value as esize-bit elements (a value
    shorter than that padded with zeros above)."""
    key = (value, esize, nbytes)
    out = _elements.get(key)
    if out is None:
        out = _elements[key] = _elements_of(value, esize, nbytes)
    return out


def _elements_of(value, esize, nbytes):
    count = nbytes * 8 // esize
    if is_vec(value):
        elems = value[2]
        have = len(elems) * value[1]
        if have < nbytes * 8:
            pad = nbytes * 8 - have
            elems = elems + regroup((bv.c(value[1], 0),) * (pad // value[1]), value[1], value[1]) \
                if pad % value[1] == 0 else elems
        if value[1] == esize:
            return tuple(elems[:count]) if len(elems) >= count else tuple(elems) + (bv.c(esize, 0),) * (count - len(elems))
        out = regroup(elems, value[1], esize)
        return out[:count] if len(out) >= count else out + (bv.c(esize, 0),) * (count - len(out))
    if isinstance(value, BV):
        bits = value.w
        if bits < nbytes * 8:
            value = bv.zx(nbytes * 8, value)
        whole = (value,) if value.w == nbytes * 8 else (bv.ext(value, 0, nbytes * 8),)
        return regroup(regroup(whole, nbytes * 8, 8), 8, esize) if esize != nbytes * 8 else whole
    lanes = max(1, nbytes // 8)
    if nbytes < 8:
        return regroup((bv.ext(bv.float_bits(value, 0), 0, nbytes * 8),), nbytes * 8, esize)
    return regroup(tuple(bv.float_bits(value, j) for j in range(lanes)), 64, esize)


_floats = {}


def to_float(value, lanes):
    """value as the floating-point node an arithmetic instruction on
    `lanes` 64-bit lanes reads."""
    if not is_vec(value) and not isinstance(value, BV):
        return value
    key = (value, lanes)
    out = _floats.get(key)
    if out is None:
        out = _floats[key] = _to_float(value, lanes)
    return out


def _to_float(value, lanes):
    elems = elements(value, 64, 8 * lanes)
    first = elems[0]
    sign = bv.c(64, 1 << 63)
    if first.op == "xor" and first.args[1] is sign:
        # The sign bit flipped in every lane: the value negated, exactly
        # (how unoptimised code negates).
        inner = _to_float(vec(64, (e.args[0] if e.op == "xor" and e.args[1] is sign else bv.c(64, 0)
                                  for e in elems)), lanes)
        if all(e.op == "xor" and e.args[1] is sign for e in elems):
            return make("neg", inner)
    if first.op == "fb" and first.args[1] == 0:
        node = first.args[0]
        if all(e.op == "fb" and e.args[0] == node and e.args[1] == j for j, e in enumerate(elems)):
            return node
    if first.is_const and all(e is first for e in elems):
        return ("const", first.value)
    if first.op == "var" and first.args[0][0] == "load" and first.args[0][2] == 0:
        key = first.args[0][1]
        if all(e.op == "var" and e.args[0] == ("load", key, j) for j, e in enumerate(elems)):
            return ("load", key)
    if lanes == 1 and first.op == "var" and first.args[0][0] in ("x", "y"):
        return first.args[0]
    return ("lanes", elems)


def lane_sources(value, lanes):
    """For each of `lanes` 64-bit lanes of a stored value: the node it is a
    lane of, and which lane."""
    if not is_vec(value) and not isinstance(value, BV):
        return [(value, j) for j in range(lanes)]
    out = []
    for j, e in enumerate(elements(value, 64, 8 * lanes)):
        if e.op == "fb":
            out.append((e.args[0], e.args[1]))
        elif e.is_const:
            out.append((("const", e.value), 0))
        elif e.op == "var" and e.args[0][0] == "load":
            out.append((("load", e.args[0][1]), e.args[0][2]))
        elif e.op == "var":
            out.append((e.args[0], 0))
        else:
            out.append((("lanes", (e,)), 0))
    return out


# ---- lane-wise operations ----
def lanewise(f, esize, nbytes, *values):
    cols = [elements(v, esize, nbytes) for v in values]
    return vec(esize, (f(*xs) for xs in zip(*cols)))


_binary = {}


def binary(op, esize, nbytes, a, b):
    key = (op, esize, nbytes, a, b)
    out = _binary.get(key)
    if out is None:
        out = _binary[key] = lanewise(lambda x, y: bv.binary(op, x, y), esize, nbytes, a, b)
    return out


def msb(e):
    return bv.ext(e, e.w - 1, 1)


def select(mask_elems, a_elems, b_elems):
    """Lane by lane: a where the mask lane's condition holds, else b (the
    conditions 1-bit nodes)."""
    return tuple(bv.ite(m, x, y) for m, x, y in zip(mask_elems, a_elems, b_elems))


def broadcast(e, esize, nbytes):
    return vec(esize, (e,) * (nbytes * 8 // esize))


def constant(data, esize):
    """A constant vector from its bytes (little-endian lanes)."""
    return vec(esize, (bv.c(esize, int.from_bytes(data[i:i + esize // 8], "little"))
                       for i in range(0, len(data), esize // 8)))


def zero(nbytes, esize=64):
    return vec(esize, (bv.c(esize, 0),) * (nbytes * 8 // esize))


def bits_mask(k, lanes):
    """Bits 0 .. lanes-1 of a mask register's value k, one a lane."""
    return tuple(bv.ext(k, j, 1) for j in range(lanes))


def pack_bits(conds, w=64):
    """Conditions (1-bit nodes) as the bits of a w-bit mask value."""
    acc = conds[-1]
    for cnd in reversed(conds[:-1]):
        acc = bv.cat(acc, cnd)
    return bv.zx(w, acc)
