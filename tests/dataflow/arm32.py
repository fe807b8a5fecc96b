# SPDX-License-Identifier: MIT
"""32-bit Arm (armhf: Thumb-2 and VFPv3-D16) as objdump shows it, for the
software-fma build: the hard-float calling convention (arguments in d0,
d1, d2; d8-d15 preserved; sp the stack pointer).  VFPv3 has no fused
multiply-add: its vmla/vmls/vnmla/vnmls round the product, then the sum.
The stack frame holds 4-byte words (WordStack)."""
import re

from machine import GP_KINDS, CheckError, Machine, WordStack

DREG = re.compile(r"^d(\d+)$")
SREG = re.compile(r"^s(\d+)$")
GREG = re.compile(r"^(r\d+|sl|fp|ip|sp|lr|pc)$")
GNAMES = {"sl": "r10", "fp": "r11", "ip": "r12", "sp": "r13", "lr": "r14", "pc": "r15"}
CONDS = ("eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al")
BRANCH = re.compile(r"^(b(%s)(\.[nw])?|cbn?z)$" % CONDS)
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


class Arm32(WordStack, Machine):
    name = "armhf"
    stack_register = "r13"
    fp_return = "d0"
    fp_args = ("d0", "d1", "d2")
    call_preserved = tuple("d%d" % i for i in range(8, 16))

    def padding(self, insn):
        return super().padding(insn) or insn.text.replace(" ", "") == "movsr0,r0"

    def jump_targets(self, insn):
        if re.match(r"^b(\.[nw])?$", insn.mnem) or BRANCH.match(insn.mnem):
            m = re.match(r"^([0-9a-f]+)\b", insn.ops[-1])
            if m:
                return [int(m.group(1), 16)]
        return []

    def address(self, path, insn, op):
        inner = op.rstrip("!").strip("[]")
        parts = [p.strip() for p in inner.split(",")]
        if parts[0] == "pc":
            m = re.search(r"([0-9a-f]+)", insn.comment or "")
            if not m:
                raise CheckError("%x %s: a pc-relative load without its address" % (insn.addr, insn.text))
            return ("constant", int(m.group(1), 16))
        b = self.gp(path, greg(parts[0]))
        off = int(parts[1][1:], 0) if len(parts) > 1 and parts[1].startswith("#") else 0
        if len(parts) > 1 and not parts[1].startswith("#"):
            return ("memory", "%s+%s" % (self.value_id(b), self.value_id(self.gp(path, greg(parts[1])))))
        if b[0] == "sp":
            return ("stack", self.stack_key(b, off))
        if b[0] == "known":
            return ("constant", b[1] + off)
        return ("memory", "%s%+d" % (self.value_id(b), off))

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("bx",) and ops == ["lr"]:
            return ("ret",)
        if mnem == "pop" and "pc" in ops[0]:
            self.pop(path, ops[0])
            return ("ret",)
        if re.match(r"^b(\.[nw])?$", mnem):
            return ("jump", int(ops[0].split()[0], 16))
        if BRANCH.match(mnem):
            return ("branch", int(ops[-1].split()[0], 16))
        if mnem in ("bl", "blx"):
            m = re.search(r"<([^>]+)>", ops[-1])
            return ("call", m.group(1).split("+")[0] if m else ops[-1])
        if mnem in ("nop", "nop.w", "it", "ite", "itt", "itte", "ittt", "itee") or \
                re.match(r"^(cmp|cmn|tst|teq)(\.w)?$", mnem) or mnem.startswith("vcmp") or mnem == "vmrs":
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
            node = self.arith(path, insn, "truncate", self.fp(path, ops[1]))
            path.fp["d%d" % (int(ops[0][1:]) // 2)] = ("bits", (node,))  # sN is half of dN/2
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
        if mnem == "vldr":
            a = self.address(path, insn, ops[1])
            if not DREG.match(ops[0]):
                raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
            v = self.load(path, insn, a, 8)
            path.fp[ops[0]] = self.to_fp(v) if v[0] in GP_KINDS else v
            return None
        if mnem == "vstr":
            a = self.address(path, insn, ops[1])
            self.store(path, insn, a, self.fp(path, ops[0]), 8)
            return None
        if any(DREG.match(o) or SREG.match(o) for o in ops):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        self.integer(path, insn)
        return None

    def pop(self, path, regs_text):
        regs = re.findall(r"r\d+|lr|fp|ip|sl|pc", regs_text)
        sp = self.gp(path, "r13")
        for k, r in enumerate(regs):
            if r != "pc":
                path.gp[greg(r)] = self.load(path, None, ("stack", (sp[1], sp[2] + 4 * k)), 4)
        path.gp["r13"] = ("sp", sp[1], sp[2] + 4 * len(regs))

    def vmov(self, path, insn, ops):
        if len(ops) == 3 and DREG.match(ops[0]):  # vmov dD, rLo, rHi
            lo, hi = (self.gp(path, greg(o)) for o in ops[1:])
            path.fp[ops[0]] = self.pair(lo if lo[0] == "half" else ("word", lo), hi if hi[0] == "half" else ("word", hi))
        elif len(ops) == 3:  # vmov rLo, rHi, dS
            v = self.fp(path, ops[2])
            path.gp[greg(ops[0])] = ("half", v, 0)
            path.gp[greg(ops[1])] = ("half", v, 1)
        elif greg(ops[0]):  # vmov rD, sN: a word of a register
            path.gp[greg(ops[0])] = self.int_value(insn.addr, self.fp(path, "d%d" % (int(ops[1][1:]) // 2))
                                                   if SREG.match(ops[1]) else ("int", 0, ()))
        else:
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        return None

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        base = re.sub(r"\.[nw]$", "", mnem)
        if base in ("str", "ldr", "strd", "ldrd"):
            if base in ("strd", "ldrd"):
                regs, mem = ops[:2], ops[2]
            else:
                regs, mem = ops[:1], ops[1]
            a = self.address(path, insn, mem)
            for k, r in enumerate(regs):
                part = ("stack", (a[1][0], a[1][1] + 4 * k)) if a[0] == "stack" else a
                if part[0] != "stack":
                    if base.startswith("ldr"):
                        path.gp[greg(r)] = ("int", insn.addr, ())
                elif base.startswith("str"):
                    self.store(path, insn, part, self.gp(path, greg(r)), 4)
                else:
                    path.gp[greg(r)] = self.load(path, insn, part, 4)
            return
        d = greg(ops[0]) if ops else None
        if not d:
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        imm = [int(o[1:], 0) for o in ops[1:] if o.startswith("#")]
        srcs = [self.gp(path, greg(o)) for o in ops[1:] if greg(o)]
        conditional = re.match(r"^(mov|add|sub|orr|and|eor)(%s)s?$" % CONDS, base) is not None
        v = None
        if base in ("movs", "mov") and imm and not conditional:
            v = ("known", imm[0] & 0xFFFFFFFF)
        elif base == "movw" and imm:
            v = ("known", imm[0] & 0xFFFF)
        elif base == "movt" and imm:
            old = self.gp(path, d)
            v = ("known", (old[1] & 0xFFFF) | (imm[0] << 16)) if old[0] == "known" else self.int_value(insn.addr, old)
        elif base in ("mov", "movs") and srcs and not conditional:
            v = srcs[0]
        elif base in ("add", "sub", "adds", "subs") and len(srcs) == 1 and imm and srcs[0][0] in ("sp", "known"):
            n = imm[0] if base.startswith("add") else -imm[0]
            s = srcs[0]
            v = ("sp", s[1], s[2] + n) if s[0] == "sp" else ("known", (s[1] + n) & 0xFFFFFFFF)
            if len(ops) == 2:  # add sp, #16: the register itself
                s = self.gp(path, d)
                v = ("sp", s[1], s[2] + n) if s[0] == "sp" else v
        elif base in ("add", "sub") and len(ops) == 2 and imm:
            s = self.gp(path, d)
            n = imm[0] if base == "add" else -imm[0]
            v = ("sp", s[1], s[2] + n) if s[0] == "sp" else ("known", (s[1] + n) & 0xFFFFFFFF) \
                if s[0] == "known" else self.int_value(insn.addr, s)
        if v is None:
            if conditional:
                srcs.append(self.gp(path, d))  # the old value where the condition fails
            v = self.int_value(insn.addr, *srcs)
        path.gp[d] = v
