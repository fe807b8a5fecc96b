# SPDX-License-Identifier: MIT
"""AArch64 as objdump shows it: scalar floating point, NEON (Advanced
SIMD) and SVE vectors, the AAPCS64 calling convention."""
import re

from expressions import bits, const, is_bits, select
from machine import GP_KINDS, CheckError, Machine

FPREG = re.compile(r"^(?:[bhsdq](\d+)|[vz](\d+)(?:\.(\d*)([bhsdq]))?(?:\[(\d+)\])?)$")
GPREG = re.compile(r"^([xw])(\d+)$")
PRED = re.compile(r"^p(\d+)(?:\.[bhsdq]|/[mz])?$")
BRANCH = re.compile(r"^(b\.[a-z]+|cbn?z|tbn?z)$")


def fpreg(op):
    m = FPREG.match(op)
    if not m:
        return None
    return "v" + (m.group(1) or m.group(2))


def gpreg(op):
    if op in ("sp", "wsp"):
        return "sp"
    if op in ("xzr", "wzr"):
        return "zr"
    m = GPREG.match(op)
    if m:
        return "x" + m.group(2)
    return {"fp": "x29", "lr": "x30"}.get(op)


def pred(op):
    m = PRED.match(op)
    return "p" + m.group(1) if m else None


def imm(op):
    op = op.strip()
    if not op.startswith("#"):
        raise ValueError("not an immediate: %s" % op)
    text = op[1:]
    if re.match(r"^-?\d+\.\d*(e[-+]?\d+)?$", text):
        return float(text)
    return int(text, 0)


class AArch64(Machine):
    name = "aarch64"
    fp_return = "v0"
    fp_args = ("v0", "v1", "v2")
    # The low halves of v8-v15 survive a call.
    call_preserved = tuple("v%d" % i for i in range(8, 16))

    def jump_targets(self, insn):
        if insn.mnem == "b" or BRANCH.match(insn.mnem):
            m = re.match(r"^([0-9a-f]+)\b", insn.ops[-1])
            if m:
                return [int(m.group(1), 16)]
        return []

    # ---- operands ----
    def gp_value(self, path, op):
        r = gpreg(op)
        if r == "zr":
            return ("known", 0)
        return self.gp(path, r)

    def set_gp(self, path, op, value):
        r = gpreg(op)
        if r == "zr":
            return
        if op.startswith("w") and value[0] == "known":
            value = ("known", value[1] & 0xFFFFFFFF)
        path.gp[r] = value

    def address(self, path, insn, ops):
        """The memory operand starting at ops[0] ("[base, offset]" with an
        optional writeback "!" or a post-index ops[1]); returns the
        address and performs the writeback."""
        text = ops[0]
        pre = text.endswith("!")
        inner = text.rstrip("!").strip("[]")
        parts = [p.strip() for p in inner.split(",")]
        base = self.gp_value(path, parts[0])
        offset, index = 0, None
        if len(parts) > 1:
            if parts[1].startswith("#"):
                offset = imm(parts[1])
            else:
                index = self.gp_value(path, parts[1])
                shift = 0
                if len(parts) > 2:
                    m = re.match(r"^(lsl|sxtw|uxtw|sxtx)(?: #(\d+))?$", parts[2])
                    if not m:
                        raise ValueError("cannot read %s" % text)
                    shift = int(m.group(2) or 0)
                index = (index, shift)
        if pre:
            new = self.offset(base, offset)
            self.set_gp(path, parts[0], new)
            base, offset = new, 0
        post = ops[1] if len(ops) > 1 and ops[1].startswith("#") else None
        addr = self.locate(base, offset, index)
        if post:
            self.set_gp(path, parts[0], self.offset(base, imm(post)))
        return addr

    def offset(self, v, d):
        if v[0] == "sp":
            return ("sp", v[1], v[2] + d)
        if v[0] == "known":
            return ("known", (v[1] + d) & (2**64 - 1))
        return ("int", v[1] if v[0] == "int" else 0, v[2] if v[0] == "int" else ())

    def locate(self, base, offset, index):
        if base[0] == "sp" and index is None:
            return ("stack", self.stack_key(base, offset))
        if base[0] == "known" and (index is None or index[0][0] == "known"):
            return ("constant", base[1] + offset + (index[0][1] << index[1] if index else 0))
        ix = "%s<<%d" % (self.value_id(index[0]), index[1]) if index else "0"
        return ("memory", "%s+%s%+d" % (self.value_id(base), ix, offset))

    def source(self, path, op):
        r = fpreg(op)
        if r:
            return self.fp(path, r)
        p = pred(op)
        if p:
            return path.fp.get(p, ("mask",))
        if op.startswith("#"):
            return ("known", imm(op))
        g = gpreg(op)
        if g:
            return self.gp_value(path, op)
        raise ValueError("cannot read the operand %s" % op)

    def size_of(self, op):
        if op[0] in "bhsdq" and op[1:].isdigit():
            return {"b": 1, "h": 2, "s": 4, "d": 8, "q": 16}[op[0]]
        if op[0] in "xw":
            return 8 if op[0] == "x" else 4
        return 16

    # ---- instructions ----
    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "ret":
            return ("ret",)
        if mnem == "b":
            return ("jump", int(ops[0].split()[0], 16))
        if BRANCH.match(mnem):
            return ("branch", int(ops[-1].split()[0], 16))
        if mnem == "bl":
            m = re.search(r"<([^>]+)>", ops[0])
            return ("call", m.group(1).split("+")[0] if m else ops[0])
        if mnem in ("br", "blr"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nop", "hint", "bti", "paciasp", "autiasp", "prfm", "prfum", "dmb", "dsb", "isb") or \
                mnem == "ptest" or \
                (mnem.startswith(("cmp", "cmn", "tst", "fcmp", "ccmp", "ccmn")) and not pred(ops[0])):
            if mnem.startswith("fcmp"):
                for o in ops:
                    if fpreg(o):
                        self.source(path, o)
            return None
        handler = getattr(self, "op_" + mnem.replace(".", "_"), None)
        if handler:
            handler(path, insn, ops)
            return None
        if ops and (ops[0].startswith("z") or pred(ops[0])) and not mnem.startswith(("f", "st", "ld")):
            # Any other SVE integer or predicate operation: bits, or a mask.
            if pred(ops[0]):
                path.fp[pred(ops[0])] = ("mask",)
            else:
                self.write(path, ops[0], self.rearranged(*[self.fp_of(path, o) for o in ops[1:]
                                                           if fpreg(o) or o.startswith("#")]))
            return None
        if ops and gpreg(ops[0]) and not any(fpreg(o) or pred(o) for o in ops) and not mnem.startswith(("st", "ld")):
            # Integer arithmetic into a general register.
            srcs = [self.source(path, o) for o in ops[1:] if gpreg(o) or o.startswith("#")]
            self.set_gp(path, ops[0], self.int_value(insn.addr, *srcs))
            return None
        raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))

    # ---- general registers ----
    def neon_mov(self, path, insn, ops):
        d, s = ops[0], ops[1]
        if fpreg(d) and (fpreg(s) or s.startswith("#")):
            # mov vD.16b, vS.16b: a copy; mov vD.d[1], ...: a lane inserted.
            if "[" in d:
                self.write(path, d, bits(self.fp(path, fpreg(d)), self.fp_of(path, s)))
            else:
                self.write(path, d, self.fp_of(path, s))
            return
        if fpreg(d):  # mov vD.d[i], xS / dup-like
            self.write(path, d, bits(self.fp(path, fpreg(d)), self.to_fp(self.source(path, s))))
            return
        if fpreg(s):  # mov xD, vS.d[i]: umov
            self.set_gp(path, d, ("copy", self.fp(path, fpreg(s))) if s.endswith("[0]") else
                        self.int_value(insn.addr, self.fp(path, fpreg(s))))
            return
        if s.startswith("#"):
            self.set_gp(path, d, ("known", imm(s) & (2**64 - 1)))
            return
        self.set_gp(path, d, self.gp_value(path, s))

    def op_movk(self, path, insn, ops):
        v = self.gp_value(path, ops[0])
        shift = int(re.match(r"lsl #(\d+)", ops[2]).group(1)) if len(ops) > 2 else 0
        if v[0] == "known":
            n = (v[1] & ~(0xFFFF << shift)) | (imm(ops[1]) << shift)
            self.set_gp(path, ops[0], ("known", n))
        else:
            self.set_gp(path, ops[0], self.int_value(insn.addr, v))

    def op_movz(self, path, insn, ops):
        shift = int(re.match(r"lsl #(\d+)", ops[2]).group(1)) if len(ops) > 2 else 0
        self.set_gp(path, ops[0], ("known", imm(ops[1]) << shift))

    def op_movn(self, path, insn, ops):
        shift = int(re.match(r"lsl #(\d+)", ops[2]).group(1)) if len(ops) > 2 else 0
        mask = 2**64 - 1 if ops[0].startswith("x") else 0xFFFFFFFF
        self.set_gp(path, ops[0], ("known", ~(imm(ops[1]) << shift) & mask))

    def op_adrp(self, path, insn, ops):
        self.set_gp(path, ops[0], ("known", int(ops[1].split()[0], 16)))

    def op_adr(self, path, insn, ops):
        self.set_gp(path, ops[0], ("known", int(ops[1].split()[0], 16)))

    def op_add(self, path, insn, ops):
        if fpreg(ops[0]):
            return self.vector_bits(path, insn, ops)
        a = self.gp_value(path, ops[1])
        if len(ops) >= 3 and ops[2].startswith("#") and a[0] in ("known", "sp"):
            d = imm(ops[2])
            if len(ops) > 3:
                d <<= int(re.match(r"lsl #(\d+)", ops[3]).group(1))
            self.set_gp(path, ops[0], self.offset(a, d))
            return
        self.set_gp(path, ops[0], self.int_value(insn.addr, a, *[self.source(path, o) for o in ops[2:3]]))

    def op_sub(self, path, insn, ops):
        if fpreg(ops[0]):
            return self.vector_bits(path, insn, ops)
        a = self.gp_value(path, ops[1])
        if len(ops) >= 3 and ops[2].startswith("#") and a[0] in ("known", "sp"):
            d = imm(ops[2])
            if len(ops) > 3:
                d <<= int(re.match(r"lsl #(\d+)", ops[3]).group(1))
            self.set_gp(path, ops[0], self.offset(a, -d))
            return
        self.set_gp(path, ops[0], self.int_value(insn.addr, a, *[self.source(path, o) for o in ops[2:3]]))

    # ---- memory ----
    def op_ldr(self, path, insn, ops):
        self.load_into(path, insn, [ops[0]], ops[1:])

    def op_ldur(self, path, insn, ops):
        self.load_into(path, insn, [ops[0]], ops[1:])

    def op_ldp(self, path, insn, ops):
        self.load_into(path, insn, ops[:2], ops[2:])

    def op_str(self, path, insn, ops):
        self.store_from(path, insn, [ops[0]], ops[1:])

    def op_stur(self, path, insn, ops):
        self.store_from(path, insn, [ops[0]], ops[1:])

    def op_stp(self, path, insn, ops):
        self.store_from(path, insn, ops[:2], ops[2:])

    def load_into(self, path, insn, regs, mem):
        size = self.size_of(regs[0])
        a = self.address(path, insn, mem)
        for k, r in enumerate(regs):
            part = self.shifted(a, k * size)
            v = self.load(path, insn, part, size)
            if fpreg(r):
                if v[0] in GP_KINDS:
                    v = self.to_fp(v, size)
                path.fp[fpreg(r)] = v
            else:
                if v[0] not in GP_KINDS:
                    v = self.to_gp(v) if v[0] == "const" else ("copy", v)
                self.set_gp(path, r, v)

    def store_from(self, path, insn, regs, mem):
        size = self.size_of(regs[0])
        a = self.address(path, insn, mem)
        for k, r in enumerate(regs):
            v = self.fp(path, fpreg(r)) if fpreg(r) else self.gp_value(path, r)
            part = self.shifted(a, k * size)
            if part[0] != "stack" and v[0] in GP_KINDS:
                v = self.to_fp(v)
            self.store(path, insn, part, v, size)

    def shifted(self, a, d):
        if d == 0:
            return a
        if a[0] == "stack":
            return ("stack", (a[1][0], a[1][1] + d))
        if a[0] == "constant":
            return ("constant", a[1] + d)
        return ("memory", a[1] + "%+d" % d)

    def op_st1(self, path, insn, ops):
        # st1 {vN.d}[k], [addr]: one lane of a vector stored.
        regs = re.findall(r"[vz]\d+", ops[0])
        a = self.address(path, insn, ops[1:])
        self.store(path, insn, a, self.fp(path, "v" + regs[0][1:]), 8)

    def op_ld1r(self, path, insn, ops):
        reg = re.findall(r"v\d+", ops[0])[0]
        a = self.address(path, insn, ops[1:])
        path.fp["v" + reg[1:]] = self.load(path, insn, a, 8)

    # ---- floating point ----
    def fp_of(self, path, op):
        """A floating-point operand: a register or an immediate."""
        if op.startswith("#"):
            v = imm(op)
            return const(float(v)) if isinstance(v, float) else self.const_bits(v)
        r = fpreg(op)
        if r:
            return self.fp(path, r)
        return self.to_fp(self.gp_value(path, op))

    def write(self, path, op, value):
        path.fp[fpreg(op)] = value

    def arith_op(kind, reverse=False):
        """NEON's and SVE's forms: d = n op m, or (SVE, destructive, under
        a predicate) d = d op m; fsubr subtracts the other way round."""
        def op(self, path, insn, ops):
            d, *rest = [o for o in ops if not pred(o)]
            a, b = (self.fp_of(path, d), self.fp_of(path, rest[0])) if len(rest) == 1 else \
                (self.fp_of(path, rest[0]), self.fp_of(path, rest[1]))
            if reverse:
                a, b = b, a
            self.write(path, d, self.arith(path, insn, kind, a, b))
        return op

    op_fmul = arith_op("mul")
    op_fadd = arith_op("add")
    op_fsub = arith_op("sub")
    op_fsubr = arith_op("sub", reverse=True)

    def op_fneg(self, path, insn, ops):
        self.write(path, ops[0], self.arith(path, insn, "neg", self.fp_of(path, ops[1])))

    def fused_scalar(kind):
        def op(self, path, insn, ops):
            n, m, a = (self.fp_of(path, o) for o in ops[1:4])
            self.write(path, ops[0], self.arith(path, insn, kind, n, m, a))
        return op

    # fmadd d, n, m, a is n*m + a; fmsub a - n*m; fnmadd -(n*m) - a; fnmsub n*m - a.
    op_fmadd = fused_scalar("fma")
    op_fmsub = fused_scalar("fnma")
    op_fnmadd = fused_scalar("fnms")
    op_fnmsub = fused_scalar("fms")
    del arith_op, fused_scalar

    def fused_vector(kind, addend_first):
        """fmla/fmls (NEON and SVE), fnmla/fnmls: d = d +- n*m, negated for
        the n forms; SVE's fmad/fmsb/fnmad/fnmsb: d = d*n +- m, likewise."""
        def op(self, path, insn, ops):
            d, n, m = (self.fp_of(path, o) for o in ops if not pred(o))
            args = (n, m, d) if addend_first else (d, n, m)
            self.write(path, ops[0], self.arith(path, insn, kind, *args))
        return op

    op_fmla = fused_vector("fma", True)
    op_fmls = fused_vector("fnma", True)
    op_fnmla = fused_vector("fnms", True)
    op_fnmls = fused_vector("fms", True)
    op_fmad = fused_vector("fma", False)
    op_fmsb = fused_vector("fnma", False)
    op_fnmad = fused_vector("fnms", False)
    op_fnmsb = fused_vector("fms", False)
    del fused_vector

    def op_fmov(self, path, insn, ops):
        if ops[0].startswith("z"):
            return self.sve_move(path, insn, ops)
        d, s = ops
        if fpreg(d):
            self.write(path, d, self.fp_of(path, s))
        else:
            v = self.fp(path, fpreg(s))
            self.set_gp(path, d, self.to_gp(v) if not is_bits(v) else self.int_value(insn.addr, v))

    def op_fcvtzs(self, path, insn, ops):
        node = self.arith(path, insn, "truncate", self.fp_of(path, ops[1]))
        if gpreg(ops[0]):
            self.set_gp(path, ops[0], self.int_value(insn.addr, node))
        else:
            self.write(path, ops[0], bits(node))

    def op_movi(self, path, insn, ops, invert=False):
        d = ops[0]
        n = imm(ops[1])
        if len(ops) > 2:
            shift, amount = re.match(r"(lsl|msl) #(\d+)", ops[2]).groups()
            n <<= int(amount)
            if shift == "msl":  # shifting ones in
                n |= (1 << int(amount)) - 1
        m = FPREG.match(d)
        lane = {"b": 1, "h": 2, "s": 4, "d": 8}.get(m.group(4) or ("d" if d.startswith("d") else "d"), 8)
        if invert:
            n = ~n
        data = (n & ((1 << (8 * lane)) - 1)).to_bytes(lane, "little") * (16 // lane)
        self.write(path, d, self.const_bytes(data))

    def op_mvni(self, path, insn, ops):
        self.op_movi(path, insn, ops, invert=True)

    def op_dup(self, path, insn, ops):
        s = ops[1]
        if fpreg(s):
            v = self.fp(path, fpreg(s))
            self.write(path, ops[0], v if s.endswith(".d[0]") or re.search(r"\.d\[\d\]$", s) else bits(v))
        else:
            v = self.to_fp(self.gp_value(path, s))
            lane = FPREG.match(ops[0]).group(4)
            self.write(path, ops[0], v if lane == "d" else bits(v))

    # ---- lane-wise logic and integer operations ----
    def op_and(self, path, insn, ops):
        if pred(ops[0]):  # SVE: predicates combined
            path.fp[pred(ops[0])] = ("mask",)
            return
        ops = [o for o in ops if not pred(o)]
        if not fpreg(ops[0]):
            return self.int_op(path, insn, ops)
        self.write(path, ops[0], self.logic("and", self.fp_of(path, ops[1]), self.fp_of(path, ops[2])))

    def op_bic(self, path, insn, ops):
        if pred(ops[0]):  # SVE: predicates combined
            path.fp[pred(ops[0])] = ("mask",)
            return
        ops = [o for o in ops if not pred(o)]
        if not fpreg(ops[0]):
            return self.int_op(path, insn, ops)
        if ops[1].startswith("#"):  # bic vD.4s, #imm: clears bits in place
            self.write(path, ops[0], bits(self.fp(path, fpreg(ops[0]))))
            return
        self.write(path, ops[0], self.logic("andn_b", self.fp_of(path, ops[1]), self.fp_of(path, ops[2])))

    def op_orr(self, path, insn, ops):
        if pred(ops[0]):  # SVE: predicates combined
            path.fp[pred(ops[0])] = ("mask",)
            return
        ops = [o for o in ops if not pred(o)]
        if not fpreg(ops[0]):
            return self.int_op(path, insn, ops)
        if ops[1].startswith("#"):
            self.write(path, ops[0], bits(self.fp(path, fpreg(ops[0]))))
            return
        if ops[1] == ops[2]:  # mov
            self.write(path, ops[0], self.fp_of(path, ops[1]))
            return
        self.write(path, ops[0], self.logic("or", self.fp_of(path, ops[1]), self.fp_of(path, ops[2])))

    def op_eor(self, path, insn, ops):
        if pred(ops[0]):  # SVE: predicates combined
            path.fp[pred(ops[0])] = ("mask",)
            return
        ops = [o for o in ops if not pred(o)]
        if not fpreg(ops[0]):
            return self.int_op(path, insn, ops)
        if ops[1] == ops[2]:
            self.write(path, ops[0], const(0.0))
            return
        self.write(path, ops[0], self.logic("xor", self.fp_of(path, ops[1]), self.fp_of(path, ops[2])))

    def int_op(self, path, insn, ops):
        srcs = [self.source(path, o) for o in ops[1:] if gpreg(o) or o.startswith("#")]
        self.set_gp(path, ops[0], self.int_value(insn.addr, *srcs))

    def choose(self, mask, when_set, when_clear):
        if mask[0] == "mask":
            if is_bits(when_set) or is_bits(when_clear) or "vconst" in (when_set[0], when_clear[0]):
                return bits(when_set, when_clear)
            return select(when_set, when_clear)
        return bits(mask, when_set, when_clear)

    def op_bsl(self, path, insn, ops):
        d, n, m = (self.fp_of(path, o) for o in ops)
        self.write(path, ops[0], self.choose(d, n, m))

    def op_bit(self, path, insn, ops):
        d, n, m = (self.fp_of(path, o) for o in ops)
        self.write(path, ops[0], self.choose(m, n, d))

    def op_bif(self, path, insn, ops):
        d, n, m = (self.fp_of(path, o) for o in ops)
        self.write(path, ops[0], self.choose(m, d, n))

    def compare(self, path, insn, ops):
        for o in ops[1:]:
            if fpreg(o):
                self.source(path, o)
        if pred(ops[0]):  # SVE: into a predicate register
            path.fp[pred(ops[0])] = ("mask",)
        else:
            self.write(path, ops[0], ("mask",))

    op_cmgt = op_cmge = op_cmeq = op_cmhi = op_cmhs = op_cmlt = op_cmle = op_cmtst = compare
    op_fcmgt = op_fcmge = op_fcmeq = op_fcmlt = op_fcmle = op_fcmne = compare

    def vector_bits(self, path, insn, ops):
        if not fpreg(ops[0]):
            return self.int_op(path, insn, ops)
        values = [self.fp_of(path, o) for o in ops[1:] if fpreg(o)]
        self.write(path, ops[0], self.rearranged(*values))

    op_ushr = op_sshr = op_shl = op_ushl = op_sshl = op_shrn = op_xtn = op_uzp1 = op_uzp2 = vector_bits
    op_zip1 = op_zip2 = op_trn1 = op_trn2 = op_ext = op_rev64 = op_neg = op_addp = op_uaddlv = vector_bits
    op_umaxv = op_uminv = op_addv = op_cnt = op_mvn = op_not = op_sli = op_sri = op_usra = vector_bits

    # ---- SVE ----
    # Arithmetic under a governing predicate (p0/m) is taken lane by lane as
    # the operation itself: the builds govern it with an all-true predicate,
    # and their stores with the loop's.
    def sve_move(self, path, insn, ops):
        """mov/movprfx/fmov/fdup/dup of an SVE register: a copy, a constant,
        a general register in every lane, or under p/m a lane-wise choice."""
        d = ops[0]
        p = next((o for o in ops[1:] if pred(o)), None)
        src = [o for o in ops[1:] if not pred(o)]
        if not src:
            return
        s0 = src[0]
        if s0.startswith("#"):
            v = imm(s0)
            value = const(float(v)) if isinstance(v, float) else self.sve_immediate(d, v)
        elif fpreg(s0):
            value = self.fp(path, fpreg(s0))
            if "[" in s0 and not s0.endswith("[0]"):
                value = bits(value)
        else:
            g = self.gp_value(path, s0)
            value = self.to_fp(g) if FPREG.match(d).group(4) == "d" else bits(self.to_fp(g))
        if p and p.endswith("/m"):
            value = self.choose(path.fp.get(pred(p), ("mask",)), value, self.fp(path, fpreg(d)))
        elif p and p.endswith("/z"):
            value = self.choose(path.fp.get(pred(p), ("mask",)), value, const(0.0))
        self.write(path, d, value)

    def sve_immediate(self, d, n):
        lane = {"b": 1, "h": 2, "s": 4, "d": 8}[FPREG.match(d).group(4)]
        return self.const_bytes((n & ((1 << (8 * lane)) - 1)).to_bytes(lane, "little") * (16 // lane))

    def op_mov(self, path, insn, ops):
        if ops[0].startswith("z") or (ops[0].startswith("p") and pred(ops[0])):
            if pred(ops[0]):
                path.fp[pred(ops[0])] = ("mask",)
                return
            return self.sve_move(path, insn, ops)
        return self.neon_mov(path, insn, ops)

    def op_movprfx(self, path, insn, ops):
        self.sve_move(path, insn, ops)

    def op_fdup(self, path, insn, ops):
        self.sve_move(path, insn, ops)

    def sve_predicate(self, path, insn, ops):
        path.fp[pred(ops[0])] = ("mask",)

    op_ptrue = op_whilelo = op_whilelt = op_whilels = op_whilele = op_pfalse = op_pfirst = op_pnext = sve_predicate
    op_cmpgt = op_cmpge = op_cmpeq = op_cmphi = op_cmphs = op_cmplo = op_cmpls = op_cmplt = op_cmple = \
        op_cmpne = sve_predicate
    op_brka = op_brkb = op_brkn = op_brkpa = op_brkpb = op_nor = op_nand = sve_predicate

    def op_sel(self, path, insn, ops):
        d, p, a, b = ops
        self.write(path, d, self.choose(path.fp.get(pred(p), ("mask",)), self.fp_of(path, a), self.fp_of(path, b)))

    def sve_loads(self, path, insn, ops, broadcast):
        """ld1d (a vector, the lanes past the predicate 0) and ld1r[bhwd]
        (one element in every lane)."""
        reg = re.findall(r"z\d+", ops[0])[0]
        p = pred(ops[1])
        a = self.address(path, insn, ops[2:])
        if broadcast:
            size = broadcast
            v = self.load(path, insn, a, size)
            if v[0] in ("const", "vconst") and size < 8:
                v = self.const_bytes(self.lib.read(a[1], size) * (16 // size))
            elif size < 8:
                v = bits(v)
        else:
            v = self.load(path, insn, a, 16)
            if p and path.fp.get(p, ("mask",))[0] == "mask":
                v = select(v, const(0.0))  # the lanes past the predicate load as 0
        path.fp["v" + reg[1:]] = v

    def op_ld1d(self, path, insn, ops):
        self.sve_loads(path, insn, ops, False)

    def op_ld1rd(self, path, insn, ops):
        self.sve_loads(path, insn, ops, 8)

    def op_ld1rw(self, path, insn, ops):
        self.sve_loads(path, insn, ops, 4)

    def op_ld1rh(self, path, insn, ops):
        self.sve_loads(path, insn, ops, 2)

    def op_ld1rb(self, path, insn, ops):
        self.sve_loads(path, insn, ops, 1)

    def op_st1d(self, path, insn, ops):
        reg = re.findall(r"z\d+", ops[0])[0]
        a = self.address(path, insn, ops[2:])
        self.store(path, insn, a, self.fp(path, "v" + reg[1:]), 16)

    def shift(self, path, insn, ops):
        if fpreg(ops[0]):
            return self.vector_bits(path, insn, ops)
        return self.int_op(path, insn, ops)

    op_lsl = op_lsr = op_asr = shift

    def op_cntd(self, path, insn, ops):
        self.set_gp(path, ops[0], self.int_value(insn.addr))

    op_cntw = op_cntb = op_cnth = op_cntp = op_incd = op_incw = op_decd = op_rdvl = op_addvl = op_cntd

    def op_ins(self, path, insn, ops):
        self.neon_mov(path, insn, ops)

    def op_umov(self, path, insn, ops):
        self.neon_mov(path, insn, ops)
