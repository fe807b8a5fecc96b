# SPDX-License-Identifier: MIT
"""IBM Z (s390x) as objdump shows it: binary floating point in the
floating-point registers (big-endian), the ELF ABI (arguments in f0, f2,
f4; f8-f15 preserved; r15 the stack pointer, r14 the return address).
Integer instructions on values built from the inputs are followed bit for
bit: those on 32 bits (lr, nr, lcr, ...) write the low half of the 64-bit
register and keep its high half; the condition code they set (0 to 3) is
kept as conditions on the inputs, one a code."""
import re

import bitvec as bv
import vectors as vx
from expressions import const
from machine import CheckError, Machine, is_sp

FREG = re.compile(r"^%f(\d+)$")
GREG = re.compile(r"^%r(\d+)$")
MEM = re.compile(r"^(-?\d+)(?:\((?:(%r\d+),)?(%r\d+)\))?$")
CONDS = r"(e|ne|h|nh|l|nl|he|nhe|le|nle|lh|nlh|o|no|z|nz|p|np|m|nm)"
BRANCH = re.compile(r"^j(g)?%s$|^brc[tl]?$|^brct[g]?$|^cij[a-z]*$|^cgij[a-z]*$|^crj[a-z]*$|^cgrj[a-z]*$|"
                    r"^clij[a-z]*$|^clgij[a-z]*$|^clrj[a-z]*$" % CONDS)
JUMPS = re.compile(r"^(j|jg)$|" + BRANCH.pattern)
# The condition codes each condition accepts.
CODES = {"e": (0,), "z": (0,), "ne": (1, 2, 3), "nz": (1, 2, 3), "h": (2,), "p": (2,), "nh": (0, 1, 3),
         "np": (0, 1, 3), "l": (1,), "m": (1,), "nl": (0, 2, 3), "nm": (0, 2, 3), "he": (0, 2), "nhe": (1, 3),
         "le": (0, 1), "nle": (2, 3), "lh": (1, 2), "nlh": (0, 3), "o": (3,), "no": (0, 1, 2)}
# The binary floating-point operations: register and memory forms.
ARITH = {"mdbr": "mul", "mdb": "mul", "adbr": "add", "adb": "add", "sdbr": "sub", "sdb": "sub"}
FUSED = {"madbr": "fma", "madb": "fma", "msdbr": "fms", "msdb": "fms"}


def freg(op):
    m = FREG.match(op)
    return "f" + m.group(1) if m else None


def greg(op):
    m = GREG.match(op)
    return "r" + m.group(1) if m else None


class S390x(Machine):
    name = "s390x"
    stack_register = "r15"
    endian = ">"
    fp_return = "f0"
    fp_args = ("f0", "f2", "f4")
    call_preserved = tuple("f%d" % i for i in range(8, 16))
    gp_args = ("r2", "r3", "r4")
    jumps = JUMPS

    def address(self, path, op):
        m = MEM.match(op)
        if not m:
            raise ValueError("cannot read the operand %s" % op)
        disp, index, base = int(m.group(1)), m.group(2), m.group(3)
        zero = self.imm(0)
        b = self.gp(path, greg(base)) if base and base != "%r0" else zero
        x = self.gp(path, greg(index)) if index and index != "%r0" else zero
        return self.locate(b, x, disp)

    def fsrc(self, path, op):
        r = freg(op)
        if r:
            return self.fp(path, r)
        return self.load(path, None, self.address(path, op), 8)

    # ---- the condition code: four 1-bit nodes, exactly one of them set ----
    def set_cc(self, path, codes):
        if codes is None or any(is_sp(c) for c in codes):
            path.flags = None
            return
        if all(c.is_const for c in codes) or any(c.vars or c.taint for c in codes):
            path.flags = tuple(codes)
        else:
            path.flags = None

    def compare_cc(self, path, a, b, signed):
        if is_sp(a) or is_sp(b):
            path.flags = None
            return
        less = bv.slt if signed else bv.ult
        self.set_cc(path, (bv.eq(a, b), less(a, b), less(b, a), bv.c(1, 0)))

    def sign_cc(self, path, v):
        """The code of a loaded or computed value: 0 zero, 1 negative, 2 positive."""
        zero = bv.c(v.w, 0)
        self.set_cc(path, (bv.eq(v, zero), bv.slt(v, zero), bv.slt(zero, v), bv.c(1, 0)))

    def condition(self, path, cc):
        if path.flags is None or cc not in CODES:
            return None
        out = bv.c(1, 0)
        for code in CODES[cc]:
            out = bv.or_(out, path.flags[code])
        return out

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "br" and ops == ["%r14"]:
            return ("ret",)
        if mnem in ("j", "jg"):
            return ("jump", self.target(insn))
        m = re.match(r"^jg?%s$" % CONDS, mnem)
        if m:
            return ("branch", self.target(insn), self.condition(path, m.group(1)))
        if BRANCH.match(mnem):
            return ("branch", self.target(insn), None)
        if mnem in ("brasl", "bras"):
            return ("call", self.callee(insn))
        if mnem in ("br", "basr", "balr", "bcr") and not (mnem == "bcr" and ops[0] == "15" and ops[1] == "%r0"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nopr", "nop", "bcr"):
            return None
        m = re.match(r"^(c|cl|cg|clg|cf|clf|cgf|clgf|ch|chi|cghi|cfi|clfi|cgfi|clgfi)(r?)$", mnem)
        if m:
            kind = m.group(1)
            w = 64 if "g" in kind else 32
            a = self.word_of(path, ops[0], w)
            if ops[1].startswith("%r"):
                b = self.word_of(path, ops[1], w)
            elif MEM.match(ops[1]) and "(" in ops[1]:
                v = self.load(path, insn, self.address(path, ops[1]), w // 8, into="gp")
                b = v if is_sp(v) else self.int_of(v, w)
            else:
                b = bv.c(w, int(ops[1], 0))
            self.compare_cc(path, a, b, signed="l" not in kind)
            return None
        if mnem in ("cdbr", "cdb", "kdbr", "kdb", "ltdbr"):
            for o in ops:
                if freg(o):
                    self.fp(path, freg(o))
            path.flags = None
            return None
        if mnem in ARITH:
            d = freg(ops[0])
            path.fp[d] = self.arith(path, insn, ARITH[mnem], self.fp(path, d), self.fsrc(path, ops[1]))
            return None
        if mnem in FUSED:
            d = freg(ops[0])
            path.fp[d] = self.arith(path, insn, FUSED[mnem], self.fp(path, freg(ops[1])), self.fsrc(path, ops[2]),
                                    self.fp(path, d))
            return None
        if mnem == "ldr":
            path.fp[freg(ops[0])] = self.fp(path, freg(ops[1]))
            return None
        if mnem in ("lcdbr", "lndbr"):
            if mnem == "lndbr":
                raise self.not_modelled(insn)
            path.fp[freg(ops[0])] = self.arith(path, insn, "neg", self.fp(path, freg(ops[1])))
            return None
        if mnem == "lzdr":
            path.fp[freg(ops[0])] = const(0.0)
            return None
        if mnem in ("ld", "ldy"):
            path.fp[freg(ops[0])] = self.load(path, insn, self.address(path, ops[1]), 8)
            return None
        if mnem in ("std", "stdy"):
            self.store(path, insn, self.address(path, ops[1]), self.fp(path, freg(ops[0])), 8)
            return None
        if mnem == "lgdr":
            path.gp[greg(ops[0])] = vx.elements(self.fp(path, freg(ops[1])), 64, 8)[0]
            return None
        if mnem == "ldgr":
            path.fp[freg(ops[0])] = self.to_fp(self.int_of(self.gp(path, greg(ops[1])), 64))
            return None
        if mnem in ("cfdbr", "cgdbr", "cfdbra", "cgdbra"):
            if ops[1] != "5":
                raise CheckError("%x %s: a conversion other than toward zero" % (insn.addr, insn.text))
            src = self.fp(path, freg(ops[2]))
            self.arith(path, insn, "truncate", src)
            w = 32 if mnem.startswith("cf") else 64
            n = bv.convert(w, self.as_float(src), "saturate")
            self.set_word(path, ops[0], n, w)
            self.sign_cc(path, n)
            return None
        if mnem in ("stmg", "lmg"):
            first, last = int(ops[0][2:]), int(ops[1][2:])
            a = self.address(path, ops[2])
            for k, r in enumerate(range(first, last + 1)):
                cell = ("stack", (a[1][0], a[1][1] + 8 * k)) if a[0] == "stack" else None
                if mnem == "stmg":
                    if cell:
                        self.store(path, insn, cell, self.gp(path, "r%d" % r), 8)
                else:
                    path.gp["r%d" % r] = self.load(path, insn, cell, 8, into="gp") if cell else \
                        bv.atom(64, ("at", insn.addr))
            return None
        if any(freg(o) for o in ops):
            raise self.not_modelled(insn)
        self.integer(path, insn)
        return None

    # ---- general registers ----
    def word_of(self, path, op, w):
        """A register operand at w bits (32: its low half)."""
        v = self.gp(path, greg(op))
        if is_sp(v):
            return v
        return bv.ext(self.int_of(v, 64), 0, w) if w < 64 else self.int_of(v, 64)

    def set_word(self, path, op, value, w):
        """A result of w bits: 64 replace the register, 32 its low half."""
        r = greg(op)
        if is_sp(value):
            path.gp[r] = value
            return
        if w == 64:
            path.gp[r] = self.int_of(value, 64)
            return
        old = self.gp(path, r)
        hi = bv.ext(self.int_of(old, 64), 32, 32) if not is_sp(old) else bv.atom(32, "address bits")
        path.gp[r] = bv.cat(hi, self.int_of(value, 32))

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        d = greg(ops[0]) if ops else None
        if not d:
            if mnem.startswith("st"):  # an integer store
                size = {"stg": 8, "st": 4, "sty": 4, "sth": 2, "stc": 1}.get(mnem, 8)
                a = self.address(path, ops[1])
                if a[0] == "stack":
                    v = self.gp(path, greg(ops[0])) if greg(ops[0]) else bv.atom(64, ("at", insn.addr))
                    self.store(path, insn, a, v if is_sp(v) else self.int_of(v, 8 * size), size)
                return
            raise self.not_modelled(insn)
        if mnem.startswith("st"):
            size = {"stg": 8, "st": 4, "sty": 4, "sth": 2, "stc": 1}.get(mnem, 8)
            a = self.address(path, ops[1])
            if a[0] == "stack":
                v = self.gp(path, d)
                self.store(path, insn, a, v if is_sp(v) else self.int_of(v, 8 * size), size)
            return
        src = ops[1] if len(ops) > 1 else None
        if mnem == "larl":
            path.gp[d] = self.imm(int(src.split()[0], 16))
            return
        if mnem in ("la", "lay"):
            a = self.address(path, src)
            path.gp[d] = ("sp", a[1][0], a[1][1]) if a[0] == "stack" else \
                self.imm(a[1]) if a[0] == "constant" else bv.atom(64, ("at", insn.addr))
            return
        if mnem in ("lg", "l", "ly", "llgf", "lgf", "llgh", "lgh"):
            size = 8 if mnem == "lg" else 4 if mnem in ("l", "ly", "llgf", "lgf") else 2
            v = self.load(path, insn, self.address(path, src), size, into="gp")
            if is_sp(v):
                path.gp[d] = v
            elif mnem in ("l", "ly"):
                self.set_word(path, ops[0], v, 32)
            else:
                path.gp[d] = bv.zx(64, v) if mnem.startswith("ll") else bv.sx(64, v)
            return
        if mnem in ("aghi", "agfi", "ahi", "afi", "lgr") and is_sp(self.gp(path, d if mnem != "lgr" else greg(src))):
            if mnem == "lgr":
                path.gp[d] = self.gp(path, greg(src))
            else:
                path.gp[d] = self.offset(self.gp(path, d), int(src, 0))
            return
        self.data(path, insn, mnem, ops, d)

    def data(self, path, insn, mnem, ops, d):
        """The integer instructions on register values."""
        m = re.match(r"^loc(g?)r(%s)$" % CONDS, mnem)
        if m:  # load on condition
            w = 64 if m.group(1) else 32
            cond = self.condition(path, m.group(2))
            new, old = self.word_of(path, ops[1], w), self.word_of(path, ops[0], w)
            if cond is None:
                v = self.int_op(insn, lambda a, b: bv.atom(w, ("at", insn.addr)), new, old) \
                    if not (new.vars or old.vars) else self.unmodelled(insn, w, new, old)
            else:
                v = bv.ite(cond, new, old)
            self.set_word(path, ops[0], v, w)
            return
        w = 64 if re.match(r"^(lgr|ltgr|lghi|lgfi|llilf|llihf|llill|llilh|aghi|agfi|agr|sgr|ngr|ogr|xgr|lcgr|"
                           r"sllg|srlg|srag|risbg|risbgz|lgfr|llgfr|slgfi|algfi)$", mnem) else 32
        if mnem in ("lgr", "lr", "ltgr", "ltr", "lgfr", "llgfr"):
            v = self.word_of(path, ops[1], 32 if mnem in ("lr", "ltr", "lgfr", "llgfr") else 64)
            if mnem == "lgfr":
                v, w = bv.sx(64, v), 64
            elif mnem == "llgfr":
                v, w = bv.zx(64, v), 64
            self.set_word(path, ops[0], v, w)
            if mnem.startswith("lt") and not is_sp(v):
                self.sign_cc(path, v)
            return
        if mnem in ("lhi", "lghi", "lgfi", "llilf", "llihf", "iilf", "llill", "llilh"):
            n = int(ops[1], 0)
            shift = {"llihf": 32, "llilh": 16}.get(mnem, 0)
            if mnem in ("lhi", "lghi", "lgfi"):
                v = bv.c(w, n)
            else:
                v = bv.c(64 if mnem.startswith("ll") else 32, n << shift)
                w = v.w
            self.set_word(path, ops[0], v, w)
            return
        if mnem in ("risbg", "risbgz"):
            start, end, rot = (int(x, 0) for x in ops[2:5])
            src = self.word_of(path, ops[1], 64)
            old = self.word_of(path, ops[0], 64)

            def f(s, o):
                r = s if rot % 64 == 0 else bv.or_(bv.shl(s, rot % 64), bv.lshr(s, 64 - rot % 64))
                mask = 0
                i = start
                while True:
                    mask |= 1 << (63 - i)
                    if i == end:
                        break
                    i = (i + 1) % 64
                keep = bv.c(64, mask)
                sel = bv.and_(r, keep)
                return sel if mnem == "risbgz" else bv.or_(sel, bv.and_(o, bv.not_(keep)))
            self.set_word(path, ops[0], self.int_op(insn, f, src, old), 64)
            return
        unary = {"lcr": bv.neg, "lcgr": bv.neg}
        if mnem in unary:
            v = self.int_op(insn, unary[mnem], self.word_of(path, ops[1], w))
            self.set_word(path, ops[0], v, w)
            self.sign_cc(path, v)
            return
        shifts = {"sllg": "shl", "srlg": "lshr", "srag": "ashr", "sll": "shl", "srl": "lshr", "sra": "ashr"}
        if mnem in shifts:
            src = self.word_of(path, ops[1] if len(ops) == 3 else ops[0], w)
            amount = int(MEM.match(ops[-1]).group(1))
            v = self.int_op(insn, lambda a: bv.shift(shifts[mnem], a, bv.c(8, amount & 63)), src)
            self.set_word(path, ops[0], v, w)
            return
        binary = {"nr": bv.and_, "or": bv.or_, "xr": bv.xor, "ar": bv.add, "sr": bv.sub, "ngr": bv.and_,
                  "ogr": bv.or_, "xgr": bv.xor, "agr": bv.add, "sgr": bv.sub}
        if mnem in binary:
            a, b = self.word_of(path, ops[0], w), self.word_of(path, ops[1], w)
            if is_sp(a) or is_sp(b):
                self.set_word(path, ops[0], bv.atom(w, ("at", insn.addr)), w)
                path.flags = None
                return
            v = self.int_op(insn, binary[mnem], a, b)
            self.set_word(path, ops[0], v, w)
            self.sign_cc(path, v)
            return
        immediate = {"nilf": bv.and_, "oilf": bv.or_, "xilf": bv.xor, "afi": bv.add, "ahi": bv.add,
                     "slfi": bv.sub, "aghi": bv.add, "agfi": bv.add, "slgfi": bv.sub, "algfi": bv.add,
                     "nill": None, "nilh": None}
        if mnem in immediate and immediate[mnem]:
            a = self.word_of(path, ops[0], w)
            if is_sp(a):
                raise self.not_modelled(insn, "an address in the frame combined")
            v = self.int_op(insn, lambda x: immediate[mnem](x, bv.c(w, int(ops[1], 0))), a)
            self.set_word(path, ops[0], v, w)
            self.sign_cc(path, v)
            return
        srcs = [self.gp(path, greg(o)) for o in ops if greg(o)]
        if not any(not is_sp(s) and (s.vars or s.taint) for s in srcs):
            path.gp[d] = bv.atom(64, ("at", insn.addr))  # control: an element count, an address
            path.flags = None
            return
        raise self.not_modelled(insn)
