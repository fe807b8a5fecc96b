# SPDX-License-Identifier: MIT
"""64-bit little-endian POWER (ppc64el) as objdump shows it: the classic
floating-point and the VSX scalar instructions, the ELFv2 ABI (arguments
in f1, f2, f3; f14-f31 preserved; r1 the stack pointer; r2 the TOC
pointer, which a function's global entry computes from r12, its own
address)."""
import re

from expressions import const
from machine import GP_KINDS, CheckError, Machine

FREG = re.compile(r"^(?:f|vs)(\d+)$")
GREG = re.compile(r"^r(\d+)$")
MEM = re.compile(r"^(-?\d+)\((r\d+)\)$")
BRANCH = re.compile(r"^b(eq|ne|lt|le|gt|ge|so|ns|dnz|dz|un|nu)[-+]?$|^bc$")
ARITH = {"fmul": "mul", "fadd": "add", "fsub": "sub", "xsmuldp": "mul", "xsadddp": "add", "xssubdp": "sub"}
# fmadd FRT,FRA,FRC,FRB is FRA*FRC + FRB.
CLASSIC_FUSED = {"fmadd": "fma", "fmsub": "fms", "fnmadd": "fnms", "fnmsub": "fnma"}
# xsmadda: T = A*B + T; xsmaddm: T = A*T + B.
VSX_FUSED = {"xsmadd": "fma", "xsmsub": "fms", "xsnmadd": "fnms", "xsnmsub": "fnma"}


def freg(op):
    m = FREG.match(op)
    if not m:
        return None
    n = int(m.group(1))
    return "f%d" % n if (op.startswith("f") or n < 32) else "vs%d" % n


def greg(op):
    m = GREG.match(op)
    return "r" + m.group(1) if m else None


class Ppc64(Machine):
    name = "ppc64el"
    stack_register = "r1"
    fp_return = "f1"
    fp_args = ("f1", "f2", "f3")
    call_preserved = tuple("f%d" % i for i in range(14, 32))

    def run(self, name, path, follow=(), merge=False):
        if "r12" not in path.gp:  # called at its global entry
            path.gp["r12"] = ("known", self.lib.addresses[name])
        return super().run(name, path, follow, merge)

    def jump_targets(self, insn):
        if insn.mnem == "b" or BRANCH.match(insn.mnem):
            m = re.match(r"^([0-9a-f]+)\b", insn.ops[-1])
            if m:
                return [int(m.group(1), 16)]
        return []

    def address(self, path, op):
        m = MEM.match(op)
        if not m:
            raise ValueError("cannot read the operand %s" % op)
        return self.locate(self.gp(path, m.group(2)), ("known", 0), int(m.group(1)))

    def indexed(self, path, ra, rb):
        a = ("known", 0) if ra == "r0" else self.gp(path, ra)
        b = self.gp(path, rb)
        if a[0] == "sp" or b[0] == "known":
            return self.locate(a, b, 0) if b[0] != "known" or a[0] != "sp" else self.locate(a, ("known", 0), b[1])
        return self.locate(b, a, 0)

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "blr":
            return ("ret",)
        if mnem == "b":
            return ("jump", int(ops[0].split()[0], 16))
        if BRANCH.match(mnem):
            return ("branch", int(ops[-1].split()[0], 16))
        if mnem == "bl":
            m = re.search(r"<([^>]+)>", ops[-1])
            return ("call", m.group(1).split("+")[0] if m else ops[-1])
        if mnem in ("bctr", "bctrl", "blrl"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nop", ".long") or (mnem == "ori" and ops == ["r2", "r2", "0"]) or \
                re.match(r"^(cmp[lw]?[wd]?i?|cmpl[wd]i?|fcmpu|fcmpo|xscmpudp|xscmpodp|mtlr|mflr|mtctr|mfctr|"
                         r"mfcr|mtcrf|isync|sync|lwsync|dcbt|dcbtst)$", mnem):
            if mnem == "mflr":
                path.gp[greg(ops[0])] = ("arg", "lr")
            return None
        if mnem in ARITH:
            d = freg(ops[0])
            path.fp[d] = self.arith(path, insn, ARITH[mnem], self.fp(path, freg(ops[1])), self.fp(path, freg(ops[2])))
            return None
        if mnem in CLASSIC_FUSED:
            a, c, b = (self.fp(path, freg(o)) for o in ops[1:4])
            path.fp[freg(ops[0])] = self.arith(path, insn, CLASSIC_FUSED[mnem], a, c, b)
            return None
        m = re.match(r"^(xsn?m(?:add|sub))([am])dp$", mnem)
        if m:
            t, a, b = (self.fp(path, freg(o)) for o in ops[:3])
            kind = VSX_FUSED[m.group(1)]
            args = (a, b, t) if m.group(2) == "a" else (a, t, b)
            path.fp[freg(ops[0])] = self.arith(path, insn, kind, *args)
            return None
        if mnem in ("fneg", "xsnegdp"):
            path.fp[freg(ops[0])] = self.arith(path, insn, "neg", self.fp(path, freg(ops[1])))
            return None
        if mnem in ("fmr", "xxlor", "xxlmr") and (mnem == "fmr" or ops[1] == ops[2]):
            path.fp[freg(ops[0])] = self.fp(path, freg(ops[1]))
            return None
        if mnem in ("xxlxor", "xxlxor") and ops[1] == ops[2]:
            path.fp[freg(ops[0])] = const(0.0)
            return None
        if mnem in ("fctiwz", "fctidz", "xscvdpsxws", "xscvdpsxds"):
            node = self.arith(path, insn, "truncate", self.fp(path, freg(ops[1])))
            path.fp[freg(ops[0])] = ("bits", (node,))
            return None
        if mnem in ("lfd", "lxsd"):
            v = self.load(path, insn, self.address(path, ops[1]), 8)
            path.fp[freg(ops[0])] = self.to_fp(v) if v[0] in GP_KINDS else v
            return None
        if mnem in ("lfdx", "lxsdx"):
            v = self.load(path, insn, self.indexed(path, ops[1], ops[2]), 8)
            path.fp[freg(ops[0])] = self.to_fp(v) if v[0] in GP_KINDS else v
            return None
        if mnem in ("stfd", "stxsd"):
            self.store(path, insn, self.address(path, ops[1]), self.fp(path, freg(ops[0])), 8)
            return None
        if mnem in ("stfdx", "stxsdx"):
            self.store(path, insn, self.indexed(path, ops[1], ops[2]), self.fp(path, freg(ops[0])), 8)
            return None
        if mnem in ("mffprd", "mfvsrd"):
            path.gp[greg(ops[0])] = self.to_gp(self.fp(path, freg(ops[1])))
            return None
        if mnem in ("mffprwz", "mfvsrwz"):
            path.gp[greg(ops[0])] = self.int_value(insn.addr, self.fp(path, freg(ops[1])))
            return None
        if mnem in ("mtfprd", "mtvsrd"):
            path.fp[freg(ops[0])] = self.to_fp(self.gp(path, greg(ops[1])))
            return None
        if any(freg(o) for o in ops):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        self.integer(path, insn)
        return None

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("std", "stw", "stdu", "stwu"):
            a = self.address(path, ops[1])
            if a[0] == "stack":
                path.stack[a[1]] = self.gp(path, greg(ops[0]))
            if mnem.endswith("u"):
                base = MEM.match(ops[1]).group(2)
                v = self.gp(path, base)
                path.gp[base] = self.offset(v, int(MEM.match(ops[1]).group(1)))
            return
        d = greg(ops[0]) if ops else None
        if not d:
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        v = None
        if mnem in ("li", "lis"):
            n = int(ops[1], 0)
            v = ("known", (n << (16 if mnem == "lis" else 0)) & (2**64 - 1))
        elif mnem in ("addi", "addis"):
            src = ("known", 0) if ops[1] == "r0" else self.gp(path, greg(ops[1]))
            n = int(ops[2], 0) << (16 if mnem == "addis" else 0)
            if src[0] in ("known", "sp"):
                v = self.offset(src, n)
        elif mnem == "ori" and self.gp(path, greg(ops[1]))[0] == "known":
            v = ("known", self.gp(path, greg(ops[1]))[1] | int(ops[2], 0))
        elif mnem == "mr":
            v = self.gp(path, greg(ops[1]))
        elif mnem in ("ld", "lwz", "lwa"):
            a = self.address(path, ops[1])
            cell = path.stack.get(a[1]) if a[0] == "stack" else None
            v = cell if cell is not None else ("int", insn.addr, ())
        if v is None:
            srcs = [self.gp(path, greg(o)) for o in ops[1:] if greg(o)]
            v = self.int_value(insn.addr, *srcs)
        path.gp[d] = v

    def offset(self, v, n):
        if v[0] == "sp":
            return ("sp", v[1], v[2] + n)
        if v[0] == "known":
            return ("known", (v[1] + n) & (2**64 - 1))
        return ("int", 0, ())
