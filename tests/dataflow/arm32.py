# SPDX-License-Identifier: MIT
"""32-bit Arm (armhf: Thumb-2 and VFPv3-D16) as objdump shows it, for the
software-fma build: the hard-float calling convention (arguments in d0,
d1, d2; d8-d15 preserved; sp the stack pointer).  VFPv3 has no fused
multiply-add: its vmla/vmls/vnmla/vnmls round the product, then the sum.
Single-precision registers s2k and s2k+1 are the low and high halves of
dk.  General registers are 32 bits; an instruction with a condition (in
an IT block) keeps the old value where it fails."""
import re

import bitvec as bv
import vectors as vx
from machine import CheckError, Machine, is_sp, known
from nzcv import Nzcv

DREG = re.compile(r"^d(\d+)$")
SREG = re.compile(r"^s(\d+)$")
GREG = re.compile(r"^(r\d+|sl|fp|ip|sp|lr|pc)$")
GNAMES = {"sl": "r10", "fp": "r11", "ip": "r12", "sp": "r13", "lr": "r14", "pc": "r15"}
CONDS = "eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al"
BRANCH = re.compile(r"^(b(%s)(\.[nw])?|cbn?z)$" % CONDS)
JUMPS = re.compile(r"^(b(%s)?(\.[nw])?|cbn?z)$" % CONDS)
DATA = re.compile(r"^(mov|mvn|add|sub|rsb|and|orr|eor|bic|lsl|lsr|asr|movw|movt|ubfx|sbfx)(s?)(%s)?(\.[nw])?$" % CONDS)
# Two roundings each: the product, then the sum.
CHAINED = {"vmla.f64": lambda d, p: ("add", d, p), "vmls.f64": lambda d, p: ("sub", d, p),
           "vnmls.f64": lambda d, p: ("sub", p, d)}


def greg(op):
    op = op.rstrip("!")
    if GREG.match(op):
        return GNAMES.get(op, op)
    return None


def vfp_immediate(imm8):
    """VFPExpandImm for a double: sign, exponent NOT(b6):b6 x8:b5:b4, fraction b3:b0."""
    sign = (imm8 >> 7) & 1
    b6 = (imm8 >> 6) & 1
    exp = ((b6 ^ 1) << 10) | ((0xFF if b6 else 0) << 2) | ((imm8 >> 4) & 3)
    frac = (imm8 & 0xF) << 48
    return (sign << 63) | (exp << 52) | frac


class Arm32(Nzcv, Machine):
    name = "armhf"
    word = 4
    stack_register = "r13"
    fp_return = "d0"
    fp_args = ("d0", "d1", "d2")
    call_preserved = tuple("d%d" % i for i in range(8, 16))
    gp_args = ("r0", "r1", "r2")
    jumps = JUMPS

    def padding(self, insn):
        return super().padding(insn) or insn.text.replace(" ", "") == "movsr0,r0"

    def address(self, path, insn, op):
        inner = op.rstrip("!").strip("[]")
        parts = [p.strip() for p in inner.split(",")]
        if parts[0] == "pc":
            m = re.search(r"([0-9a-f]+)", insn.comment or "")
            if not m:
                raise CheckError("%x %s: a pc-relative load without its address" % (insn.addr, insn.text))
            return ("constant", int(m.group(1), 16))
        b = self.gp(path, greg(parts[0]))
        if len(parts) > 1 and not parts[1].startswith("#"):
            return self.locate(b, self.gp(path, greg(parts[1])), 0)
        off = int(parts[1][1:], 0) if len(parts) > 1 else 0
        return self.locate(b, bv.c(32, 0), off)

    # ---- floating-point registers: dN whole, sN a half of d(N/2) ----
    def sreg(self, path, op):
        k = int(op[1:])
        return bv.ext(vx.elements(self.fp(path, "d%d" % (k // 2)), 64, 8)[0], 32 * (k % 2), 32)

    def set_sreg(self, path, op, value):
        k = int(op[1:])
        d = "d%d" % (k // 2)
        old = vx.elements(self.fp(path, d), 64, 8)[0]
        lo, hi = (value, bv.ext(old, 32, 32)) if k % 2 == 0 else (bv.ext(old, 0, 32), value)
        path.fp[d] = bv.as_float(bv.cat(hi, lo))

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("bx",) and ops == ["lr"]:
            return ("ret",)
        if mnem in ("pop", "pop.w") and "pc" in ops[0]:
            self.pop(path, ops[0])
            return ("ret",)
        if re.match(r"^b(\.[nw])?$", mnem):
            return ("jump", self.target(insn))
        if mnem in ("cbz", "cbnz"):
            v = self.gp(path, greg(ops[0]))
            z = bv.eq(v, bv.c(32, 0)) if not is_sp(v) else None
            return ("branch", self.target(insn), (z if mnem == "cbz" else bv.not_(z)) if z is not None else None)
        m = BRANCH.match(mnem)
        if m:
            return ("branch", self.target(insn), self.condition(path, m.group(2)))
        if mnem in ("bl", "blx"):
            return ("call", self.callee(insn))
        if mnem in ("nop", "nop.w") or re.match(r"^it[te]*$", mnem):
            return None
        if re.match(r"^(cmp|cmn|tst|teq)(\.w)?$", mnem):
            return self.compare(path, insn)
        if mnem.startswith("vcmp") or mnem == "vmrs":
            path.flags = None
            return None
        if mnem in ("push", "push.w"):
            regs = re.findall(r"r\d+|lr|fp|ip|sl", ops[0])
            sp = self.gp(path, "r13")
            sp = ("sp", sp[1], sp[2] - 4 * len(regs))
            path.gp["r13"] = sp
            for k, r in enumerate(regs):
                self.store(path, insn, ("stack", (sp[1], sp[2] + 4 * k)), self.gp(path, greg(r)), 4)
            return None
        if mnem in ("pop", "pop.w"):
            self.pop(path, ops[0])
            return None
        if mnem in ("vpush", "vpop"):
            m = re.match(r"^\{d(\d+)(?:-d(\d+))?\}$", ops[0])
            first, last = int(m.group(1)), int(m.group(2) or m.group(1))
            n = last - first + 1
            sp = self.gp(path, "r13")
            if mnem == "vpush":
                sp = ("sp", sp[1], sp[2] - 8 * n)
                for k in range(n):
                    self.store(path, insn, ("stack", (sp[1], sp[2] + 8 * k)), self.fp(path, "d%d" % (first + k)), 8)
            else:
                for k in range(n):
                    path.fp["d%d" % (first + k)] = self.load(path, insn, ("stack", (sp[1], sp[2] + 8 * k)), 8)
                sp = ("sp", sp[1], sp[2] + 8 * n)
            path.gp["r13"] = sp
            return None
        if mnem in ("vmul.f64", "vadd.f64", "vsub.f64"):
            kind = {"vmul.f64": "mul", "vadd.f64": "add", "vsub.f64": "sub"}[mnem]
            d, n, m = ops if len(ops) == 3 else (ops[0], ops[0], ops[1])
            path.fp[d] = self.arith(path, insn, kind, self.fp(path, n), self.fp(path, m))
            return None
        if mnem in CHAINED:
            d, n, m = ops
            product = self.arith(path, insn, "mul", self.fp(path, n), self.fp(path, m))
            kind, a, b = CHAINED[mnem](self.fp(path, d), product)
            path.fp[d] = self.arith(path, insn, kind, a, b)
            return None
        if mnem == "vneg.f64":
            path.fp[ops[0]] = self.arith(path, insn, "neg", self.fp(path, ops[1]))
            return None
        if mnem in ("vcvt.s32.f64", "vcvt.u32.f64"):
            src = self.fp(path, ops[1])
            self.arith(path, insn, "truncate", src)
            self.set_sreg(path, ops[0], bv.convert(32, self.as_float(src), "saturate"))
            return None
        if mnem == "vmov.f64":
            d, s = ops
            if s.startswith("#"):
                path.fp[d] = ("const", vfp_immediate(int(s[1:], 0)))
            else:
                path.fp[d] = self.fp(path, s)
            return None
        if mnem == "vmov":
            return self.vmov(path, insn, ops)
        if mnem in ("vldr", "vstr"):
            a = self.address(path, insn, ops[1])
            if not DREG.match(ops[0]):
                raise self.not_modelled(insn)
            if mnem == "vldr":
                path.fp[ops[0]] = self.load(path, insn, a, 8)
            else:
                self.store(path, insn, a, self.fp(path, ops[0]), 8)
            return None
        if any(DREG.match(o) or SREG.match(o) for o in ops):
            raise self.not_modelled(insn)
        self.integer(path, insn)
        return None

    def pop(self, path, regs_text):
        regs = re.findall(r"r\d+|lr|fp|ip|sl|pc", regs_text)
        sp = self.gp(path, "r13")
        for k, r in enumerate(regs):
            if r != "pc":
                path.gp[greg(r)] = self.load(path, None, ("stack", (sp[1], sp[2] + 4 * k)), 4, into="gp")
        path.gp["r13"] = ("sp", sp[1], sp[2] + 4 * len(regs))

    def vmov(self, path, insn, ops):
        if len(ops) == 3 and DREG.match(ops[0]):  # vmov dD, rLo, rHi
            lo, hi = (self.int_of(self.gp(path, greg(o)), 32) for o in ops[1:])
            path.fp[ops[0]] = bv.as_float(bv.cat(hi, lo))
        elif len(ops) == 3:  # vmov rLo, rHi, dS
            v = vx.elements(self.fp(path, ops[2]), 64, 8)[0]
            path.gp[greg(ops[0])] = bv.ext(v, 0, 32)
            path.gp[greg(ops[1])] = bv.ext(v, 32, 32)
        elif greg(ops[0]) and SREG.match(ops[1]):  # vmov rD, sN
            path.gp[greg(ops[0])] = self.sreg(path, ops[1])
        elif SREG.match(ops[0]) and greg(ops[1]):  # vmov sN, rS
            self.set_sreg(path, ops[0], self.int_of(self.gp(path, greg(ops[1])), 32))
        else:
            raise self.not_modelled(insn)
        return None

    def compare(self, path, insn):
        mnem, ops = re.sub(r"\.w$", "", insn.mnem), insn.ops
        a = self.gp(path, greg(ops[0]))
        b = self.source(path, ops[1:])
        if is_sp(a) or is_sp(b):
            path.flags = None
            return None
        if mnem == "cmp":
            self.compare_flags(path, a, b)
        elif mnem == "cmn":
            self.compare_flags(path, a, b, add=True)
        else:
            self.logic_flags(path, bv.and_(a, b) if mnem == "tst" else bv.xor(a, b), keep_cv=True)
        return None

    def source(self, path, ops):
        """A second operand: an immediate or a register, shifted if so
        written ("r1, lsl #2")."""
        op = ops[0]
        if op.startswith("#"):
            return bv.c(32, int(op[1:], 0))
        v = self.gp(path, greg(op))
        if len(ops) > 1 and not is_sp(v):
            m = re.match(r"^(lsl|lsr|asr) #(\d+)$", ops[1])
            if m:
                k = int(m.group(2))
                v = {"lsl": bv.shl, "lsr": bv.lshr, "asr": bv.ashr}[m.group(1)](v, k)
        return v

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        base = re.sub(r"\.[nw]$", "", mnem)
        if base in ("str", "ldr", "strd", "ldrd", "strb", "ldrb", "strh", "ldrh"):
            size = {"b": 1, "h": 2}.get(base[3:4], 4)
            if base in ("strd", "ldrd"):
                regs, mem = ops[:2], ops[2]
            else:
                regs, mem = ops[:1], ops[1]
            a = self.address(path, insn, mem)
            for k, r in enumerate(regs):
                part = ("stack", (a[1][0], a[1][1] + 4 * k)) if a[0] == "stack" else a
                if base.startswith("ldr"):
                    v = self.load(path, insn, part, size, into="gp")
                    path.gp[greg(r)] = v if is_sp(v) else bv.zx(32, self.int_of(v, 8 * size))
                elif part[0] == "stack":
                    v = self.gp(path, greg(r))
                    self.store(path, insn, part, v if is_sp(v) else self.int_of(v, 8 * size), size)
            return
        m = DATA.match(base)
        d = greg(ops[0]) if ops else None
        if not m or not d:
            raise self.not_modelled(insn)
        op, setflags, cond = m.group(1), m.group(2), m.group(3)
        old = self.gp(path, d)
        v = self.data_result(path, insn, op, d, ops)
        if cond:
            c_ = self.condition(path, cond)
            if is_sp(v) or is_sp(old):
                raise self.not_modelled(insn, "a conditional move of an address in the frame")
            v = bv.ite(c_, v, old) if c_ is not None else self.int_op(
                insn, lambda a, b: bv.atom(32, ("at", insn.addr)), v, old) if not (v.vars or old.vars) else \
                self.unmodelled(insn, 32, v, old)
        path.gp[d] = v
        if setflags and not is_sp(v):
            if op in ("add", "sub", "rsb"):
                a, b = self.operands(path, op, ops)
                self.compare_flags(path, a, b, add=op == "add")
            else:
                self.logic_flags(path, v, keep_cv=True)

    def operands(self, path, op, ops):
        """The two operands of add/sub/rsb: three-operand or two (the
        destination the first)."""
        if len(ops) >= 3 and not ops[2].startswith(("lsl", "lsr", "asr")):
            a, b = self.gp(path, greg(ops[1])), self.source(path, ops[2:])
        else:
            a, b = self.gp(path, greg(ops[0])), self.source(path, ops[1:])
        return (b, a) if op == "rsb" else (a, b)

    def data_result(self, path, insn, op, d, ops):
        if op in ("mov", "mvn"):
            v = self.source(path, ops[1:])
            return v if (op == "mov" or is_sp(v)) else self.int_op(insn, bv.not_, v)
        if op == "movw":
            return bv.c(32, int(ops[1][1:], 0) & 0xFFFF)
        if op == "movt":
            old = self.gp(path, d)
            k = bv.c(32, (int(ops[1][1:], 0) & 0xFFFF) << 16)
            return self.int_op(insn, lambda x: bv.or_(bv.and_(x, bv.c(32, 0xFFFF)), k), old)
        if op in ("ubfx", "sbfx"):
            src = self.gp(path, greg(ops[1]))
            lsb, width = int(ops[2][1:], 0), int(ops[3][1:], 0)
            f = bv.sx if op == "sbfx" else bv.zx
            return self.int_op(insn, lambda x: f(32, bv.ext(x, lsb, width)), src)
        if op in ("lsl", "lsr", "asr"):
            src = self.gp(path, greg(ops[1] if len(ops) > 2 else ops[0]))
            amount = ops[2] if len(ops) > 2 else ops[1]
            kind = {"lsl": "shl", "lsr": "lshr", "asr": "ashr"}[op]
            if amount.startswith("#"):
                return self.int_op(insn, lambda x: bv.shift(kind, x, bv.c(8, int(amount[1:], 0))), src)
            k = self.gp(path, greg(amount))
            return self.int_op(insn, lambda x, y: bv.shift(kind, x, bv.and_(bv.ext(y, 0, 8), bv.c(8, 0xFF))), src, k)
        a, b = self.operands(path, op, ops)
        if is_sp(a) or is_sp(b):
            sp, other = (a, b) if is_sp(a) else (b, a)
            n = known(other)
            if n is not None and op in ("add", "sub") and is_sp(a):
                return ("sp", sp[1], sp[2] + (bv.signed(n, 32) if op == "add" else -bv.signed(n, 32)))
            return bv.atom(32, ("at", insn.addr))
        f = {"add": bv.add, "sub": bv.sub, "rsb": bv.sub, "and": bv.and_, "orr": bv.or_, "eor": bv.xor,
             "bic": lambda x, y: bv.and_(x, bv.not_(y))}[op]
        return self.int_op(insn, f, a, b)
