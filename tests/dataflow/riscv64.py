# SPDX-License-Identifier: MIT
"""RISC-V RV64GC as objdump shows it (ABI register names, pseudo
instructions): the D extension, the LP64D calling convention (arguments in
fa0, fa1, fa2; fs0-fs11 preserved; sp the stack pointer).  Integer
instructions on values built from the inputs are followed bit for bit;
those on words (addw, negw, sext.w, ...) sign-extend their 32-bit
result."""
import re

import bitvec as bv
import vectors as vx
from machine import CheckError, Machine, is_sp

FREG = re.compile(r"^(f[tsa]\d+|f\d+)$")
GREGS = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1"] + ["a%d" % i for i in range(8)] + \
    ["s%d" % i for i in range(2, 12)] + ["t%d" % i for i in range(3, 7)]
GREG = {n: "x%d" % i for i, n in enumerate(GREGS)}
GREG["fp"] = "x8"
for i in range(32):
    GREG["x%d" % i] = "x%d" % i
BRANCH = re.compile(r"^b(eq|ne|lt|ge|ltu|geu|eqz|nez|ltz|gez|lez|gtz|gt|le|gtu|leu)$")
JUMPS = re.compile(r"^(j|b(eq|ne|lt|ge|ltu|geu|eqz|nez|ltz|gez|lez|gtz|gt|le|gtu|leu))$")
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
    gp_args = ("x10", "x11", "x12")
    zero_register = "x0"
    jumps = JUMPS

    def gpv(self, path, op):
        return self.gp(path, greg(op))

    def set_gpv(self, path, op, v):
        self.set_gp(path, greg(op), v)

    def register(self, name):
        return greg(name)

    def branch_condition(self, mnem, ops, path):
        kind = mnem[1:]
        zero = bv.c(64, 0)
        a = self.gpv(path, ops[0])
        b = self.gpv(path, ops[1]) if kind not in ("eqz", "nez", "ltz", "gez", "lez", "gtz") else zero
        if is_sp(a) or is_sp(b):
            return None
        t = {"eq": bv.eq(a, b), "ne": bv.not_(bv.eq(a, b)), "lt": bv.slt(a, b), "ge": bv.not_(bv.slt(a, b)),
             "ltu": bv.ult(a, b), "geu": bv.not_(bv.ult(a, b)), "gt": bv.slt(b, a), "le": bv.not_(bv.slt(b, a)),
             "gtu": bv.ult(b, a), "leu": bv.not_(bv.ult(b, a))}
        t.update({"eqz": t["eq"], "nez": t["ne"], "ltz": t["lt"], "gez": t["ge"], "lez": t["le"], "gtz": t["gt"]})
        return t[kind]

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "ret" or (mnem == "jr" and ops == ["ra"]):
            return ("ret",)
        if mnem == "j":
            return ("jump", self.target(insn))
        if BRANCH.match(mnem):
            return ("branch", self.target(insn), self.branch_condition(mnem, ops, path))
        if mnem in ("jal", "call"):
            return ("call", self.callee(insn))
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
            self.set_gpv(path, ops[0], vx.elements(self.fp(path, ops[1]), 64, 8)[0])
            return None
        if mnem == "fmv.d.x":
            path.fp[ops[0]] = self.to_fp(self.int_of(self.gpv(path, ops[1]), 64))
            return None
        if mnem in ("fcvt.w.d", "fcvt.l.d"):
            if len(ops) < 3 or ops[2] != "rtz":
                raise CheckError("%x %s: a conversion other than toward zero" % (insn.addr, insn.text))
            src = self.fp(path, ops[1])
            self.arith(path, insn, "truncate", src)
            w = 32 if mnem == "fcvt.w.d" else 64
            self.set_gpv(path, ops[0], bv.sx(64, bv.convert(w, self.as_float(src), "saturate")))
            return None
        if mnem == "fld":
            path.fp[ops[0]] = self.load(path, insn, self.displaced(path, ops[1]), 8)
            return None
        if mnem == "fsd":
            self.store(path, insn, self.displaced(path, ops[1]), self.fp(path, ops[0]), 8)
            return None
        if any(freg(o) for o in ops):
            raise self.not_modelled(insn)
        self.integer(path, insn)
        return None

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("sd", "sw", "sh", "sb"):
            a = self.displaced(path, ops[1])
            size = {"sd": 8, "sw": 4, "sh": 2, "sb": 1}[mnem]
            v = self.gpv(path, ops[0])
            if a[0] == "stack":
                self.store(path, insn, a, v if is_sp(v) else self.int_of(v, 8 * size), size)
            return
        if not ops or not greg(ops[0]):
            raise self.not_modelled(insn)
        if mnem in ("ld", "lw", "lwu", "lh", "lhu", "lb", "lbu"):
            size = {"ld": 8, "lw": 4, "lwu": 4, "lh": 2, "lhu": 2, "lb": 1, "lbu": 1}[mnem]
            v = self.load(path, insn, self.displaced(path, ops[1]), size, into="gp")
            if not is_sp(v) and v.w < 64:
                v = bv.zx(64, v) if mnem.endswith("u") else bv.sx(64, v)
            self.set_gpv(path, ops[0], v)
            return
        d = ops[0]
        imms = [int(o, 0) for o in ops[1:] if re.match(r"^-?(0x[0-9a-f]+|\d+)$", o)]
        srcs = [self.gpv(path, o) for o in ops[1:] if greg(o)]
        if mnem == "mv":
            self.set_gpv(path, d, srcs[0])
            return
        if mnem in ("add", "addi", "addw", "addiw") and srcs and any(is_sp(s) for s in srcs):
            sp = srcs[0]
            if is_sp(sp) and len(imms) == 1 and mnem in ("add", "addi"):
                self.set_gpv(path, d, ("sp", sp[1], sp[2] + imms[0]))
            else:
                self.set_gpv(path, d, bv.atom(64, ("at", insn.addr)))
            return
        if any(is_sp(s) for s in srcs):
            self.set_gpv(path, d, bv.atom(64, ("at", insn.addr)))
            return
        v = self.integer_result(insn, mnem, srcs, imms)
        if v is None:
            raise self.not_modelled(insn)
        self.set_gpv(path, d, v)

    def integer_result(self, insn, mnem, srcs, imms):
        k = (lambda n: bv.c(64, n))
        if mnem == "li":
            return k(imms[0])
        if mnem == "lui":
            return bv.sx(64, bv.c(32, imms[0] << 12))
        if mnem == "auipc":
            return k(insn.addr + (bv.signed(imms[0] << 12, 32)))
        word = (lambda f: (lambda *a: bv.sx(64, f(*(bv.ext(x, 0, 32) for x in a)))))
        ops64 = {"add": bv.add, "sub": bv.sub, "and": bv.and_, "or": bv.or_, "xor": bv.xor, "addi": bv.add,
                 "andi": bv.and_, "ori": bv.or_, "xori": bv.xor, "mul": bv.mul,
                 "slt": lambda a, b: bv.zx(64, bv.slt(a, b)), "sltu": lambda a, b: bv.zx(64, bv.ult(a, b)),
                 "slti": lambda a, b: bv.zx(64, bv.slt(a, b)), "sltiu": lambda a, b: bv.zx(64, bv.ult(a, b)),
                 "sgt": lambda a, b: bv.zx(64, bv.slt(b, a)), "sgtu": lambda a, b: bv.zx(64, bv.ult(b, a))}
        ops32 = {"addw": bv.add, "subw": bv.sub, "addiw": bv.add}
        operands = srcs + [k(i) for i in imms]
        if mnem in ops64 and len(operands) == 2:
            return self.int_op(insn, ops64[mnem], *operands)
        if mnem in ops32 and len(operands) == 2:
            return self.int_op(insn, word(ops32[mnem]), *operands)
        if mnem in ("neg", "negw", "not", "sext.w", "seqz", "snez", "sltz", "sgtz"):
            f = {"neg": bv.neg, "negw": word(bv.neg), "not": bv.not_, "sext.w": word(lambda a: a),
                 "seqz": lambda a: bv.zx(64, bv.eq(a, k(0))), "snez": lambda a: bv.zx(64, bv.not_(bv.eq(a, k(0)))),
                 "sltz": lambda a: bv.zx(64, bv.slt(a, k(0))), "sgtz": lambda a: bv.zx(64, bv.slt(k(0), a))}[mnem]
            return self.int_op(insn, f, operands[0])
        shifts = {"sll": "shl", "slli": "shl", "srl": "lshr", "srli": "lshr", "sra": "ashr", "srai": "ashr",
                  "sllw": "shl", "slliw": "shl", "srlw": "lshr", "srliw": "lshr", "sraw": "ashr", "sraiw": "ashr"}
        if mnem in shifts and len(operands) == 2:
            op = shifts[mnem]
            if mnem.endswith(("w", "iw")):
                return self.int_op(insn, lambda a, b: bv.sx(64, bv.shift(op, bv.ext(a, 0, 32), bv.and_(
                    bv.ext(b, 0, 8), bv.c(8, 31)))), *operands)
            return self.int_op(insn, lambda a, b: bv.shift(op, a, bv.and_(bv.ext(b, 0, 8), bv.c(8, 63))), *operands)
        if not any(s.vars or s.taint for s in srcs):
            return bv.atom(64, ("at", insn.addr))  # control: an element count, an address
        return None
