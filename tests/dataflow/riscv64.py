# SPDX-License-Identifier: MIT
"""RISC-V RV64GC as objdump shows it (ABI register names, pseudo
instructions): the D extension, the LP64D calling convention (arguments in
fa0, fa1, fa2; fs0-fs11 preserved; sp the stack pointer)."""
import re

from machine import GP_KINDS, CheckError, Machine

FREG = re.compile(r"^(f[tsa]\d+|f\d+)$")
GREGS = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1"] + ["a%d" % i for i in range(8)] + \
    ["s%d" % i for i in range(2, 12)] + ["t%d" % i for i in range(3, 7)]
GREG = {n: "x%d" % i for i, n in enumerate(GREGS)}
GREG["fp"] = "x8"
for i in range(32):
    GREG["x%d" % i] = "x%d" % i
MEM = re.compile(r"^(-?\d+)\((\w+)\)$")
BRANCH = re.compile(r"^b(eq|ne|lt|ge|ltu|geu|eqz|nez|ltz|gez|lez|gtz|gt|le|gtu|leu)$")
ARITH = {"fmul.d": "mul", "fadd.d": "add", "fsub.d": "sub"}
FUSED = {"fmadd.d": "fma", "fmsub.d": "fms", "fnmsub.d": "fnma", "fnmadd.d": "fnms"}


def freg(op):
    return op if FREG.match(op) else None


def greg(op):
    return GREG.get(op)


class RiscV64(Machine):
    name = "riscv64"
    stack_register = "x2"
    fp_return = "fa0"
    fp_args = ("fa0", "fa1", "fa2")
    call_preserved = tuple("fs%d" % i for i in range(12))

    def jump_targets(self, insn):
        if insn.mnem == "j" or BRANCH.match(insn.mnem):
            m = re.match(r"^([0-9a-f]+)\b", insn.ops[-1])
            if m:
                return [int(m.group(1), 16)]
        return []

    def gpv(self, path, op):
        r = greg(op)
        if r == "x0":
            return ("known", 0)
        return self.gp(path, r)

    def set_gp(self, path, op, v):
        r = greg(op)
        if r != "x0":
            path.gp[r] = v

    def address(self, path, op):
        m = MEM.match(op)
        if not m:
            raise ValueError("cannot read the operand %s" % op)
        b, disp = self.gpv(path, m.group(2)), int(m.group(1))
        if b[0] == "sp":
            return ("stack", self.stack_key(b, disp))
        if b[0] == "known":
            return ("constant", b[1] + disp)
        return ("memory", "%s%+d" % (self.value_id(b), disp))

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "ret" or (mnem == "jr" and ops == ["ra"]):
            return ("ret",)
        if mnem == "j":
            return ("jump", int(ops[0].split()[0], 16))
        if BRANCH.match(mnem):
            return ("branch", int(ops[-1].split()[0], 16))
        if mnem in ("jal", "call"):
            m = re.search(r"<([^>]+)>", ops[-1])
            return ("call", m.group(1).split("+")[0] if m else ops[-1])
        if mnem in ("jr", "jalr"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nop", "c.nop", "fence", "fence.i") or mnem.startswith(("feq.", "flt.", "fle.")):
            return None
        if mnem in ARITH:
            a, b = (self.fp(path, o) for o in ops[1:3])
            path.fp[ops[0]] = self.arith(path, insn, ARITH[mnem], a, b)
            return None
        if mnem in FUSED:
            a, b, c = (self.fp(path, o) for o in ops[1:4])
            path.fp[ops[0]] = self.arith(path, insn, FUSED[mnem], a, b, c)
            return None
        if mnem == "fneg.d":
            path.fp[ops[0]] = self.arith(path, insn, "neg", self.fp(path, ops[1]))
            return None
        if mnem == "fmv.d" or (mnem == "fsgnj.d" and ops[1] == ops[2]):
            path.fp[ops[0]] = self.fp(path, ops[1])
            return None
        if mnem == "fmv.x.d":
            self.set_gp(path, ops[0], self.to_gp(self.fp(path, ops[1])))
            return None
        if mnem == "fmv.d.x":
            path.fp[ops[0]] = self.to_fp(self.gpv(path, ops[1]))
            return None
        if mnem in ("fcvt.w.d", "fcvt.l.d"):
            if len(ops) < 3 or ops[2] != "rtz":
                raise CheckError("%x %s: a conversion other than toward zero" % (insn.addr, insn.text))
            node = self.arith(path, insn, "truncate", self.fp(path, ops[1]))
            self.set_gp(path, ops[0], self.int_value(insn.addr, node))
            return None
        if mnem == "fld":
            v = self.load(path, insn, self.address(path, ops[1]), 8)
            path.fp[ops[0]] = self.to_fp(v) if v[0] in GP_KINDS else v
            return None
        if mnem == "fsd":
            self.store(path, insn, self.address(path, ops[1]), self.fp(path, ops[0]), 8)
            return None
        if any(freg(o) for o in ops):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        self.integer(path, insn)
        return None

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("sd", "sw", "sh", "sb"):
            a = self.address(path, ops[1])
            if a[0] == "stack":
                path.stack[a[1]] = self.gpv(path, ops[0])
            return
        if not ops or not greg(ops[0]):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        v = None
        if mnem == "li":
            v = ("known", int(ops[1], 0) & (2**64 - 1))
        elif mnem == "lui":
            n = int(ops[1], 0) << 12
            v = ("known", (n - (1 << 32) if n & (1 << 31) else n) & (2**64 - 1))
        elif mnem == "auipc":
            v = ("known", (insn.addr + (int(ops[1], 0) << 12)) & (2**64 - 1))
        elif mnem == "mv":
            v = self.gpv(path, ops[1])
        elif mnem in ("add", "addi", "addw", "addiw") and len(ops) == 3 and re.match(r"^-?\d+$", ops[2]):
            src = self.gpv(path, ops[1])
            n = int(ops[2])
            if src[0] == "sp" and mnem in ("add", "addi"):
                v = ("sp", src[1], src[2] + n)
            elif src[0] == "known":
                r = src[1] + n
                if mnem.endswith("w"):
                    r &= 0xFFFFFFFF
                    r = r - (1 << 32) if r & (1 << 31) else r
                v = ("known", r & (2**64 - 1))
        elif mnem in ("ld", "lw", "lwu"):
            a = self.address(path, ops[1])
            cell = path.stack.get(a[1]) if a[0] == "stack" else None
            v = cell if cell is not None else ("int", insn.addr, ())
        if v is None:
            srcs = [self.gpv(path, o) for o in ops[1:] if greg(o)]
            v = self.int_value(insn.addr, *srcs)
        self.set_gp(path, ops[0], v)
