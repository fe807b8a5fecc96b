# SPDX-License-Identifier: MIT
"""IBM Z (s390x) as objdump shows it: binary floating point in the
floating-point registers (big-endian), the ELF ABI (arguments in f0, f2,
f4; f8-f15 preserved; r15 the stack pointer, r14 the return address)."""
import re

from expressions import const
from machine import GP_KINDS, CheckError, Machine

FREG = re.compile(r"^%f(\d+)$")
GREG = re.compile(r"^%r(\d+)$")
MEM = re.compile(r"^(-?\d+)(?:\((?:(%r\d+),)?(%r\d+)\))?$")
BRANCH = re.compile(r"^j(g)?(e|ne|h|nh|l|nl|he|nhe|le|nle|lh|nlh|o|no|z|nz|p|np|m|nm)$|^brc[tl]?$|^brct[g]?$|^cij[a-z]*$|^cgij[a-z]*$|^crj[a-z]*$|^cgrj[a-z]*$|^clij[a-z]*$|^clgij[a-z]*$|^clrj[a-z]*$")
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

    def jump_targets(self, insn):
        if insn.mnem in ("j", "jg") or BRANCH.match(insn.mnem):
            m = re.match(r"^([0-9a-f]+)\b", insn.ops[-1])
            if m:
                return [int(m.group(1), 16)]
        return []

    def address(self, path, op):
        m = MEM.match(op)
        if not m:
            raise ValueError("cannot read the operand %s" % op)
        disp, index, base = int(m.group(1)), m.group(2), m.group(3)
        b = self.gp(path, greg(base)) if base else ("known", 0)
        if b == ("known", 0) and base == "%r0":
            b = ("known", 0)
        x = self.gp(path, greg(index)) if index else ("known", 0)
        return self.locate(b, x, disp)

    def fsrc(self, path, op):
        r = freg(op)
        if r:
            return self.fp(path, r)
        return self.load(path, None, self.address(path, op), 8)

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "br" and ops == ["%r14"]:
            return ("ret",)
        if mnem in ("j", "jg"):
            return ("jump", int(ops[0].split()[0], 16))
        if BRANCH.match(mnem):
            return ("branch", int(ops[-1].split()[0], 16))
        if mnem in ("brasl", "bras"):
            m = re.search(r"<([^>]+)>", ops[-1])
            return ("call", m.group(1).split("+")[0] if m else ops[-1])
        if mnem in ("br", "basr", "balr", "bcr") and not (mnem == "bcr" and ops[0] == "15" and ops[1] == "%r0"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nopr", "nop", "bcr") or re.match(r"^(c|cl|cg|clg|cf|clf|cgf|clgf|ch|chi|cghi|cfi|clfi|cgfi|clgfi|"
                                                    r"ltr|ltgr|tm|tmll|tmlh|tmhl|tmhh|cdbr|cdb|kdbr|kdb|ltdbr)$", mnem):
            if mnem in ("ltr", "ltgr"):
                self.integer(path, insn)
            elif mnem.startswith(("cdb", "kdb", "ltdbr")):
                for o in ops:
                    if freg(o):
                        self.fp(path, freg(o))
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
                raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
            path.fp[freg(ops[0])] = self.arith(path, insn, "neg", self.fp(path, freg(ops[1])))
            return None
        if mnem == "lzdr":
            path.fp[freg(ops[0])] = const(0.0)
            return None
        if mnem in ("ld", "ldy"):
            v = self.load(path, insn, self.address(path, ops[1]), 8)
            path.fp[freg(ops[0])] = self.to_fp(v) if v[0] in GP_KINDS else v
            return None
        if mnem in ("std", "stdy"):
            self.store(path, insn, self.address(path, ops[1]), self.fp(path, freg(ops[0])), 8)
            return None
        if mnem == "lgdr":
            path.gp[greg(ops[0])] = self.to_gp(self.fp(path, freg(ops[1])))
            return None
        if mnem == "ldgr":
            path.fp[freg(ops[0])] = self.to_fp(self.gp(path, greg(ops[1])))
            return None
        if mnem in ("cfdbr", "cgdbr", "cfdbra", "cgdbra"):
            if ops[1] != "5":
                raise CheckError("%x %s: a conversion other than toward zero" % (insn.addr, insn.text))
            node = self.arith(path, insn, "truncate", self.fp(path, freg(ops[2])))
            path.gp[greg(ops[0])] = self.int_value(insn.addr, node)
            return None
        if mnem in ("stmg", "lmg"):
            first, last = int(ops[0][2:]), int(ops[1][2:])
            a = self.address(path, ops[2])
            for k, r in enumerate(range(first, last + 1)):
                cell = ("stack", (a[1][0], a[1][1] + 8 * k)) if a[0] == "stack" else None
                if mnem == "stmg":
                    if cell:
                        path.stack[cell[1]] = self.gp(path, "r%d" % r)
                else:
                    path.gp["r%d" % r] = path.stack.get(cell[1], ("int", insn.addr, ())) if cell else \
                        ("int", insn.addr, ())
            return None
        if any(freg(o) for o in ops):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        self.integer(path, insn)
        return None

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        d = greg(ops[0]) if ops else None
        if not d:
            if mnem.startswith("st"):  # an integer store
                a = self.address(path, ops[1])
                if a[0] == "stack":
                    path.stack[a[1]] = self.gp(path, greg(ops[0])) if greg(ops[0]) else ("int", insn.addr, ())
                return
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        v = None
        src = ops[1] if len(ops) > 1 else None
        if mnem == "larl":
            v = ("known", int(src.split()[0], 16))
        elif mnem in ("lgr", "ltgr") or (mnem in ("lr", "ltr") and self.gp(path, greg(src))[0] != "known"):
            v = self.gp(path, greg(src))
            if mnem in ("lr", "ltr") and v[0] != "sp":
                v = self.int_value(insn.addr, v)
        elif mnem in ("lr", "ltr"):
            v = ("known", self.gp(path, greg(src))[1] & 0xFFFFFFFF)
        elif mnem in ("lhi", "lghi", "lgfi", "llilf", "llihf", "iilf", "llill", "llilh"):
            n = int(src, 0)
            shift = {"llihf": 32, "llilh": 16}.get(mnem, 0)
            v = ("known", (n << shift) & (2**64 - 1))
        elif mnem in ("aghi", "agfi", "ahi", "afi") and self.gp(path, d)[0] in ("sp", "known"):
            v = self.offset(self.gp(path, d), int(src, 0))
        elif mnem in ("la", "lay"):
            a = self.address(path, src)
            v = ("sp", a[1][0], a[1][1]) if a[0] == "stack" else \
                ("known", a[1]) if a[0] == "constant" else ("int", insn.addr, ())
        elif mnem in ("lg", "l", "ly", "llgf", "lgf"):
            a = self.address(path, src)
            cell = path.stack.get(a[1]) if a[0] == "stack" else None
            v = cell if cell is not None else ("int", insn.addr, ())
        if v is None:
            srcs = [self.gp(path, greg(o)) for o in ops if greg(o)]
            v = self.int_value(insn.addr, *srcs)
        path.gp[d] = v

    def offset(self, v, n):
        if v[0] == "sp":
            return ("sp", v[1], v[2] + n)
        return ("known", (v[1] + n) & (2**64 - 1))
