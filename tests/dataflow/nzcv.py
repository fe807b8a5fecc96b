# SPDX-License-Identifier: MIT
"""The condition flags N, Z, C and V of the Arm architectures (AArch64 and
32-bit Arm), a mixin before Machine: what compares, logic and SVE's
predicate instructions set them to, and the conditions read from them,
each a 1-bit node (bitvec.py).  Flags set from values no input of the
kernel flows into are not kept: a branch on them goes both ways."""
import bitvec as bv
from machine import is_sp


class Nzcv:
    def set_nzcv(self, path, n, z, c, v):
        """The flags set (a flag given as None: unknown)."""
        nodes = [x for x in (n, z, c, v) if x is not None]
        if all(x.is_const for x in nodes) or any(x.vars or x.taint for x in nodes):
            path.flags = (n, z, c, v)
        else:
            path.flags = None

    def compare_flags(self, path, a, b, add=False):
        """cmp a, b (a - b) or cmn a, b (a + b)."""
        if is_sp(a) or is_sp(b):
            path.flags = None
            return
        w = a.w
        if add:
            r = bv.add(a, b)
            c = bv.ult(r, a)
            v = bv.and_(bv.eq(bv.ext(a, w - 1, 1), bv.ext(b, w - 1, 1)),
                        bv.not_(bv.eq(bv.ext(r, w - 1, 1), bv.ext(a, w - 1, 1))))
        else:
            r = bv.sub(a, b)
            c = bv.not_(bv.ult(a, b))
            v = bv.xor(bv.slt(a, b), bv.ext(r, w - 1, 1))
        self.set_nzcv(path, bv.ext(r, w - 1, 1), bv.eq(r, bv.c(w, 0)), c, v)

    def logic_flags(self, path, r, keep_cv=False):
        """N and Z from a result; C and V cleared (AArch64) or kept (32-bit
        Arm's logical instructions)."""
        w = r.w
        if keep_cv:
            c, v = (path.flags[2], path.flags[3]) if path.flags else (None, None)
        else:
            c, v = bv.c(1, 0), bv.c(1, 0)
        self.set_nzcv(path, bv.ext(r, w - 1, 1), bv.eq(r, bv.c(w, 0)), c, v)

    def predicate_flags(self, path, bits, gov):
        """The flags an SVE predicate result sets: N the first active
        element's bit, Z none active, C the last active one clear."""
        active = [bv.and_(b, g) for b, g in zip(bits, gov)]
        any_ = bv.c(1, 0)
        for a in active:
            any_ = bv.or_(any_, a)
        first = bv.c(1, 0)
        seen = bv.c(1, 0)
        for b, g in zip(bits, gov):
            first = bv.ite(bv.and_(g, bv.not_(seen)), b, first)
            seen = bv.or_(seen, g)
        last = bv.c(1, 0)
        for b, g in zip(bits, gov):
            last = bv.ite(g, b, last)
        self.set_nzcv(path, first, bv.not_(any_), bv.not_(last), bv.c(1, 0))

    # What each condition reads: N, Z, C, V by position.
    NEEDS = {"eq": "z", "ne": "z", "cs": "c", "hs": "c", "cc": "c", "lo": "c", "mi": "n", "pl": "n", "vs": "v",
             "vc": "v", "hi": "cz", "ls": "cz", "ge": "nv", "lt": "nv", "gt": "znv", "le": "znv", "al": "",
             "nv": "", "none": "z", "any": "z", "nlast": "c", "last": "c", "first": "n", "nfrst": "n",
             "pmore": "cz", "plast": "cz", "tcont": "nv", "tstop": "nv"}

    def condition(self, path, cc):
        """Condition cc on the flags: a 1-bit node, or None where the flags
        it reads are not known."""
        if path.flags is None or cc not in self.NEEDS:
            return None
        n, z, c, v = path.flags
        have = {"n": n, "z": z, "c": c, "v": v}
        if any(have[f] is None for f in self.NEEDS[cc]):
            return None
        base = {"none": "eq", "any": "ne", "nlast": "cs", "last": "cc", "first": "mi", "nfrst": "pl",
                "pmore": "hi", "plast": "ls", "tcont": "ge", "tstop": "lt"}.get(cc, cc)
        if base in ("al", "nv"):
            return bv.c(1, 1)
        if base == "eq":
            return z
        if base == "ne":
            return bv.not_(z)
        if base in ("cs", "hs"):
            return c
        if base in ("cc", "lo"):
            return bv.not_(c)
        if base == "mi":
            return n
        if base == "pl":
            return bv.not_(n)
        if base == "vs":
            return v
        if base == "vc":
            return bv.not_(v)
        if base == "hi":
            return bv.and_(c, bv.not_(z))
        if base == "ls":
            return bv.not_(bv.and_(c, bv.not_(z)))
        if base == "ge":
            return bv.eq(n, v)
        if base == "lt":
            return bv.not_(bv.eq(n, v))
        if base == "gt":
            return bv.and_(bv.not_(z), bv.eq(n, v))
        return bv.not_(bv.and_(bv.not_(z), bv.eq(n, v)))  # le
