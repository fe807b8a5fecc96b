# SPDX-License-Identifier: MIT
"""64-bit little-endian MIPS (mips64el, the n64 ABI) as objdump shows it,
for the software-fma build: arguments in $f12, $f13, $f14, the result in
$f0, $f24-$f31 preserved; constants reached through the GOT, whose pointer
gp a function computes from t9, its own address.  Every jump and branch
has a delay slot: the instruction after it runs first.  An instruction on
32-bit words (addu, sll, slt on words, ...) sign-extends its result to the
register's width."""
import re

import bitvec as bv
import vectors as vx
from machine import CheckError, Machine, is_sp, known

FREG = re.compile(r"^\$f(\d+)$")
BRANCH = re.compile(r"^(beq|bne|beqz|bnez|bgez|bgtz|blez|bltz|bc1t|bc1f)$")
JUMPS = re.compile(r"^(b|j|beq|bne|beqz|bnez|bgez|bgtz|blez|bltz|bc1t|bc1f)$")
ARITH = {"mul.d": "mul", "add.d": "add", "sub.d": "sub"}
IMMEDIATE = re.compile(r"^-?(0x[0-9a-f]+|\d+)$")


def freg(op):
    return "f" + FREG.match(op).group(1) if FREG.match(op) else None


def greg(op):
    if op in ("zero", "$0", "$zero"):
        return "zero"
    if re.match(r"^[a-z][a-z0-9]*$", op) and not op.startswith("0x"):
        return op
    return None


class Mips64(Machine):
    name = "mips64el"
    fp_return = "f0"
    fp_args = ("f12", "f13", "f14")
    call_preserved = tuple("f%d" % i for i in range(24, 32))
    zero_register = "zero"
    jumps = JUMPS
    reads_got = True

    def run(self, name, path, follow=(), merge=False):
        path.gp.setdefault("t9", self.imm(self.lib.addresses[name]))  # at a function's entry
        outer = getattr(self, "body", None), getattr(self, "where", None)
        self.body = self.lib.function(name)
        self.where = {insn.addr: i for i, insn in enumerate(self.body or [])}
        try:
            return super().run(name, path, follow, merge)
        finally:
            self.body, self.where = outer

    def gpv(self, path, op):
        return self.gp(path, greg(op))

    def set_gpv(self, path, op, v):
        self.set_gp(path, greg(op), v)

    def register(self, name):
        return greg(name)

    def delay_slot(self, path, insn):
        """Runs the instruction after insn, which a jump runs before it
        leaves (it must not be a jump itself)."""
        nxt = self.body[self.where[insn.addr] + 1]
        self.visited.add(nxt.addr)
        if self.step(path, nxt) is not None:
            raise CheckError("%x %s: a jump in a delay slot" % (nxt.addr, nxt.text))

    def fbits(self, path, op):
        """The 64 bits of a floating-point register."""
        return vx.elements(self.fp(path, freg(op)), 64, 8)[0]

    def set_fbits(self, path, op, n):
        path.fp[freg(op)] = bv.as_float(n)

    def branch_condition(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("bc1t", "bc1f"):
            return None
        a = self.gpv(path, ops[0])
        if is_sp(a):
            return None
        W = a.w
        zero = bv.c(W, 0)
        if mnem in ("beq", "bne"):
            b = self.gpv(path, ops[1])
            if is_sp(b):
                return None
            e = bv.eq(a, b)
            return e if mnem == "beq" else bv.not_(e)
        return {"beqz": bv.eq(a, zero), "bnez": bv.not_(bv.eq(a, zero)), "bgez": bv.not_(bv.slt(a, zero)),
                "bgtz": bv.slt(zero, a), "blez": bv.not_(bv.slt(zero, a)), "bltz": bv.slt(a, zero)}[mnem]

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "jr" and ops == ["ra"]:
            self.delay_slot(path, insn)
            return ("ret",)
        if mnem in ("b", "j"):
            self.delay_slot(path, insn)
            return ("jump", self.target(insn), None, 2)
        if BRANCH.match(mnem):
            cond = self.branch_condition(path, insn)  # read before the delay slot writes
            self.delay_slot(path, insn)
            return ("branch", self.target(insn), cond, 2)
        if mnem in ("bal", "jal"):
            self.delay_slot(path, insn)
            return ("call", self.callee(insn), 2)
        if mnem in ("jr", "jalr", "jalr.hb", "jr.hb"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nop", "ssnop", "ehb", "sync") or mnem.startswith(("c.", "cmp.")):
            return None
        if mnem in ARITH:
            a, b = (self.fp(path, freg(o)) for o in ops[1:3])
            path.fp[freg(ops[0])] = self.arith(path, insn, ARITH[mnem], a, b)
            return None
        if mnem in ("madd.d", "msub.d", "nmadd.d", "nmsub.d"):
            raise self.not_modelled(insn)
        if mnem == "neg.d":
            path.fp[freg(ops[0])] = self.arith(path, insn, "neg", self.fp(path, freg(ops[1])))
            return None
        if mnem == "mov.d":
            path.fp[freg(ops[0])] = self.fp(path, freg(ops[1]))
            return None
        if mnem in ("trunc.w.d", "trunc.l.d"):
            src = self.fp(path, freg(ops[1]))
            self.arith(path, insn, "truncate", src)
            w = 32 if mnem == "trunc.w.d" else 64
            n = bv.convert(w, self.as_float(src), "saturate")
            self.set_fbits(path, ops[0], bv.zx(64, n) if w == 32 else n)
            return None
        if mnem in ("mfc1", "dmfc1", "mfhc1"):
            f = self.fbits(path, ops[1])
            word = 8 * self.word
            if mnem == "dmfc1":
                v = f
            else:
                v = bv.sx(word, bv.ext(f, 32 if mnem == "mfhc1" else 0, 32))
            self.set_gpv(path, ops[0], v)
            return None
        if mnem in ("dmtc1", "mtc1", "mthc1"):
            v = self.int_of(self.gpv(path, ops[0]))
            if mnem == "dmtc1":
                self.set_fbits(path, ops[1], v)
            else:
                old = self.fbits(path, ops[1])
                low = bv.ext(v, 0, 32)
                new = bv.cat(bv.ext(old, 32, 32), low) if mnem == "mtc1" else bv.cat(low, bv.ext(old, 0, 32))
                self.set_fbits(path, ops[1], new)
            return None
        if mnem == "ldc1":
            path.fp[freg(ops[0])] = self.load(path, insn, self.displaced(path, ops[1]), 8)
            return None
        if mnem == "sdc1":
            self.store(path, insn, self.displaced(path, ops[1]), self.fp(path, freg(ops[0])), 8)
            return None
        if any(freg(o) for o in ops):
            raise self.not_modelled(insn)
        self.integer(path, insn)
        return None

    # ---- general registers ----
    def word32(self, f):
        """f on the low 32 bits of its operands, the result sign-extended."""
        W = 8 * self.word

        def g(*args):
            return bv.sx(W, f(*(bv.ext(a, 0, 32) for a in args)))
        return g

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        W = 8 * self.word
        if mnem in ("sd", "sw", "sh", "sb"):
            a = self.displaced(path, ops[1])
            size = {"sd": 8, "sw": 4, "sh": 2, "sb": 1}[mnem]
            v = self.gpv(path, ops[0])
            if a[0] == "stack":
                self.store(path, insn, a, v if is_sp(v) else self.int_of(v, 8 * size), size)
            return
        if mnem in ("ld", "lw", "lwu", "lh", "lhu", "lb", "lbu"):
            size = {"ld": 8, "lw": 4, "lwu": 4, "lh": 2, "lhu": 2, "lb": 1, "lbu": 1}[mnem]
            v = self.load(path, insn, self.displaced(path, ops[1]), size, into="gp")
            if not is_sp(v) and v.w < W:
                v = bv.zx(W, v) if mnem.endswith("u") else bv.sx(W, v)
            self.set_gpv(path, ops[0], v)
            return
        if not ops or not greg(ops[0]):
            raise self.not_modelled(insn)
        d = ops[0]
        imms = [int(o, 0) for o in ops[1:] if IMMEDIATE.match(o)]
        srcs = [self.gpv(path, o) for o in ops[1:] if greg(o)]
        if mnem in ("move", "daddiu", "addiu", "daddu", "addu") and srcs and any(is_sp(s) for s in srcs):
            # An address in the frame, moved by a known amount.
            sp = next(s for s in srcs if is_sp(s))
            others = [s for s in srcs if not is_sp(s)]
            total = sum(imms) + sum(known(s) or 0 for s in others)
            if mnem == "move" or all(known(s) is not None for s in others):
                self.set_gpv(path, d, ("sp", sp[1], sp[2] + total))
            else:
                self.set_gpv(path, d, bv.atom(W, ("at", insn.addr)))
            return
        if any(is_sp(s) for s in srcs):
            self.set_gpv(path, d, bv.atom(W, ("at", insn.addr)))
            return
        srcs = [self.int_of(s, W) for s in srcs]
        v = self.integer_result(insn, mnem, srcs, imms, self.gpv(path, d))
        if v is None:
            raise self.not_modelled(insn)
        self.set_gpv(path, d, v)

    def integer_result(self, insn, mnem, srcs, imms, old):
        W = 8 * self.word
        k = (lambda n: bv.c(W, n))
        if mnem == "lui":
            return bv.sx(W, bv.c(32, imms[0] << 16))
        if mnem in ("li", "dli"):
            return k(imms[0])
        if mnem == "move":
            return srcs[0]
        word_ops = {"addu": bv.add, "subu": bv.sub, "addiu": bv.add}
        long_ops = {"daddu": bv.add, "dsubu": bv.sub, "daddiu": bv.add, "and": bv.and_, "or": bv.or_,
                    "xor": bv.xor, "nor": lambda a, b: bv.not_(bv.or_(a, b)), "andi": bv.and_, "ori": bv.or_,
                    "xori": bv.xor, "slt": lambda a, b: bv.zx(W, bv.slt(a, b)),
                    "sltu": lambda a, b: bv.zx(W, bv.ult(a, b)), "slti": lambda a, b: bv.zx(W, bv.slt(a, b)),
                    "sltiu": lambda a, b: bv.zx(W, bv.ult(a, b))}
        operands = srcs + [k(i) if mnem not in ("andi", "ori", "xori") else bv.c(W, i & 0xFFFF) for i in imms]
        if mnem in word_ops and len(operands) == 2:
            return self.int_op(insn, self.word32(word_ops[mnem]), *operands)
        if mnem in long_ops and len(operands) == 2:
            return self.int_op(insn, long_ops[mnem], *operands)
        if mnem in ("negu", "dnegu"):
            f = self.word32(bv.neg) if mnem == "negu" else bv.neg
            return self.int_op(insn, f, operands[-1])
        if mnem in ("not",):
            return self.int_op(insn, bv.not_, operands[0])
        if mnem in ("sll", "srl", "sra") and imms:
            op = {"sll": "shl", "srl": "lshr", "sra": "ashr"}[mnem]
            return self.int_op(insn, self.word32(lambda a: bv.shift(op, a, bv.c(8, imms[0]))), srcs[0])
        m = re.match(r"^ds(ll|rl|ra)(32)?$", mnem)
        if m and imms:
            op = {"ll": "shl", "rl": "lshr", "ra": "ashr"}[m.group(1)]
            n = imms[0] + (32 if m.group(2) else 0)
            return self.int_op(insn, lambda a: bv.shift(op, a, bv.c(8, n)), srcs[0])
        if mnem in ("ext", "dext"):
            pos, size = imms
            return self.int_op(insn, lambda a: bv.zx(W, bv.ext(a, pos, size)), srcs[0])
        if mnem in ("ins", "dins"):
            pos, size = imms
            src = srcs[0]
            old = self.int_of(old, W) if not is_sp(old) else bv.atom(W, "address")

            def f(dst, s):
                parts = []
                if pos + size < W:
                    parts.append(bv.ext(dst, pos + size, W - pos - size))
                parts.append(bv.ext(s, 0, size))
                if pos:
                    parts.append(bv.ext(dst, 0, pos))
                out = bv.cat_all(parts[::-1])
                return bv.sx(W, bv.ext(out, 0, 32)) if mnem == "ins" and W == 64 else out
            return self.int_op(insn, f, old, src)
        if mnem in ("movn", "movz") and len(srcs) == 2:
            old = self.int_of(old, W) if not is_sp(old) else bv.atom(W, "address")
            s, t = srcs
            z = bv.eq(t, k(0))
            return self.int_op(insn, lambda o, a, c_: bv.ite(bv.not_(bv.eq(c_, k(0))) if mnem == "movn" else
                                                          bv.eq(c_, k(0)), a, o), old, s, t) if z is not None else None
        if not any(s.vars or s.taint for s in srcs):
            return bv.atom(W, ("at", insn.addr))  # control: an element count, an address
        return None


class Mips32(Mips64):
    """32-bit little-endian MIPS (mipsel, the o32 ABI with 64-bit
    floating-point registers): a double argument in $f12, the second in
    $f14, the third on the stack at 16(sp); general registers of 32 bits, a
    double moved through general registers a word at a time (mfc1/mfhc1,
    mtc1/mthc1)."""

    name = "mipsel"
    word = 4
    fp_args = ("f12", "f14")
    call_preserved = tuple("f%d" % i for i in range(20, 32))

    def call(self, path, insn, target):
        name = target.split("@")[0]
        if name in ("__kcos_fma", "__kcos_fms"):
            sp = self.gp(path, "sp")
            a, b = self.fp(path, "f12"), self.fp(path, "f14")
            c = self.load(path, insn, ("stack", self.stack_key(sp, 16)), 8)
            path.add_call("%x %s" % (insn.addr, insn.text))
            node = self.arith(path, insn, "fma" if name == "__kcos_fma" else "fms", a, b, c)
            self.clobber_calls(path, self.call_preserved)
            path.fp["f0"] = node
            return
        super().call(path, insn, target)
