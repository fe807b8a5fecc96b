# SPDX-License-Identifier: MIT
"""AArch64 as objdump shows it: scalar floating point, NEON (Advanced
SIMD) and SVE vectors, the AAPCS64 calling convention.  Integer, logic,
compare, select and permute instructions on values built from the inputs
are followed bit for bit, lane by lane, predicates included; the
condition flags (NZCV) they set are kept as conditions on the inputs.

SVE code is read at one vector length, VL below (its builds are written
for any length, and take no decision on it but through the counts and
predicates read here)."""
import re

import bitvec as bv
import vectors as vx
from bitvec import BV
from expressions import Node, const
from machine import CheckError, Machine, is_sp
from nzcv import Nzcv

FPREG = re.compile(r"^(?:([bhsdq])(\d+)|([vz])(\d+)(?:\.(\d*)([bhsdq]))?(?:\[(\d+)\])?)$")
GPREG = re.compile(r"^([xw])(\d+)$")
PRED = re.compile(r"^p(\d+)(?:\.([bhsdq]))?(?:/([mz]))?$")
BRANCH = re.compile(r"^(b\.[a-z]+|cbn?z|tbn?z)$")
JUMPS = re.compile(r"^(b|b\.[a-z]+|cbn?z|tbn?z)$")
COND_SELECTS = ("csetm", "cset", "csel", "csinc", "csinv", "csneg", "cinc", "cinv", "cneg")
SIZE = {"b": 8, "h": 16, "s": 32, "d": 64, "q": 128}
VL = 32  # bytes: the SVE vector length the code is read at (256 bits)


def fpreg(op):
    m = FPREG.match(op)
    if not m:
        return None
    return "v" + (m.group(2) or m.group(4))


def fp_shape(op):
    """(register, element bits, bytes read or written, lane index or None)
    of a floating-point or vector operand."""
    m = FPREG.match(op)
    if m.group(1):  # scalar view: b, h, s, d, q
        size = SIZE[m.group(1)]
        return "v" + m.group(2), size, size // 8, None
    reg = "v" + m.group(4)
    count, kind, lane = m.group(5), m.group(6), m.group(7)
    if m.group(3) == "z":
        esize = SIZE[kind] if kind else 8
        return reg, esize, VL, None
    esize = SIZE[kind] if kind else 64
    if lane is not None:
        return reg, esize, esize // 8, int(lane)
    nbytes = int(count) * esize // 8 if count else 16
    return reg, esize, nbytes, None


def gpreg(op):
    if op in ("sp", "wsp"):
        return "sp"
    if op in ("xzr", "wzr"):
        return "zr"
    m = GPREG.match(op)
    if m:
        return "x" + m.group(2)
    return {"fp": "x29", "lr": "x30"}.get(op)


def gp_width(op):
    return 32 if op.startswith("w") else 64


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


def shift_of(ops, k):
    """An optional "lsl #n" (or msl, ...) operand at ops[k]: (kind, n)."""
    if len(ops) > k:
        m = re.match(r"^(lsl|lsr|asr|ror|msl|sxtw|uxtw|sxtx|uxtx|sxth|uxth|sxtb|uxtb)(?: #(\d+))?$", ops[k])
        if m:
            return m.group(1), int(m.group(2) or 0)
    return None, 0


class AArch64(Nzcv, Machine):
    name = "aarch64"
    fp_return = "v0"
    fp_args = ("v0", "v1", "v2")
    # The low halves of v8-v15 survive a call.
    call_preserved = tuple("v%d" % i for i in range(8, 16))
    gp_args = ("x0", "x1", "x2")
    zero_register = "zr"
    jumps = JUMPS

    # ---- operands ----
    def gpv(self, path, op, w=None):
        """A general register operand's value at its width (w: 32 or 64)."""
        v = self.gp(path, gpreg(op))
        if is_sp(v):
            return v
        return bv.ext(v, 0, 32) if (w or gp_width(op)) == 32 and v.w == 64 else v

    def set_gpv(self, path, op, value):
        r = gpreg(op)
        if r == "zr" or r is None:
            return
        if is_sp(value):
            path.gp[r] = value
            return
        if gp_width(op) == 32:
            value = bv.zx(64, self.int_of(value, 32))
        else:
            value = self.int_of(value, 64)
        path.gp[r] = value

    def operand(self, path, op, w):
        """A second operand of w bits: a register or an immediate."""
        if op.startswith("#"):
            return bv.c(w, imm(op))
        v = self.gpv(path, op)
        return v if is_sp(v) else self.int_of(v, w)

    def shifted(self, v, kind, n, w):
        if kind is None or (kind in ("lsl", "lsr", "asr", "ror") and n == 0):
            return v
        if kind == "lsl":
            return bv.shl(v, n)
        if kind == "lsr":
            return bv.lshr(v, n)
        if kind == "asr":
            return bv.ashr(v, n)
        if kind == "ror":
            return bv.or_(bv.lshr(v, n), bv.shl(v, w - n))
        src = {"b": 8, "h": 16, "w": 32, "x": 64}[kind[-1]]
        inner = bv.ext(self.int_of(v, 64), 0, src) if v.w >= src else v
        ext = bv.sx(w, inner) if kind.startswith("s") else bv.zx(w, inner)
        return bv.shl(ext, n) if n else ext

    def address(self, path, insn, ops):
        """The memory operand starting at ops[0] ("[base, offset]" with an
        optional writeback "!" or a post-index ops[1]); returns the
        address and performs the writeback."""
        text = ops[0]
        pre = text.endswith("!")
        inner = text.rstrip("!").strip("[]")
        parts = [p.strip() for p in inner.split(",")]
        base = self.gpv(path, parts[0], 64)
        offset, index, scale = 0, bv.c(64, 0), 1
        if len(parts) > 1:
            if parts[1].startswith("#"):
                offset = imm(parts[1])
                if len(parts) > 2 and parts[2] == "mul vl":
                    offset *= VL
            else:
                index = self.gpv(path, parts[1], 64)
                kind, n = shift_of(parts, 2)
                if kind in ("sxtw", "uxtw"):
                    index = self.shifted(bv.ext(index, 0, 32), kind, 0, 64)
                scale = 1 << n
        if pre:
            new = self.offset(base, offset)
            self.set_gpv(path, parts[0], new)
            base, offset = new, 0
        post = ops[1] if len(ops) > 1 and ops[1].startswith("#") else None
        addr = self.locate(base, index, offset, scale)
        if post:
            self.set_gpv(path, parts[0], self.offset(base, imm(post)))
        return addr

    def value_of(self, path, op, nbytes=None):
        """A floating-point or vector operand's value (a node or a vector)."""
        if op.startswith("#"):
            v = imm(op)
            return const(float(v)) if isinstance(v, float) else self.const_bits(v)
        reg, esize, n, lane = fp_shape(op)
        v = self.fp(path, reg)
        if lane is not None:
            return vx.vec(esize, (vx.elements(v, esize, 16)[lane],))
        return v

    def elems(self, path, op, esize=None, nbytes=None):
        """A vector operand's elements."""
        reg, es, n, lane = fp_shape(op)
        esize, nbytes = esize or es, nbytes or n
        v = self.fp(path, reg)
        if lane is not None:
            return (vx.elements(v, es, 16 if not op.startswith("z") else VL)[lane],)
        return vx.elements(v, esize, nbytes)

    def write(self, path, op, value, esize=None):
        """A floating-point or vector register written: a NEON or scalar
        write clears what is above it."""
        reg, es, nbytes, lane = fp_shape(op)
        if lane is not None:
            old = list(vx.elements(self.fp(path, reg), es, 16 if not op.startswith("z") else VL))
            old[lane] = vx.elements(value, es, es // 8)[0]
            path.fp[reg] = vx.vec(es, old)
            return
        if isinstance(value, BV):
            value = vx.vec(value.w, (value,))
        if vx.is_vec(value) and value[1] * len(value[2]) > nbytes * 8:
            value = vx.vec(esize or es, vx.elements(value, esize or es, nbytes))
        path.fp[reg] = value

    def pbits(self, path, op, esize):
        """A predicate's elements of esize bits: one 1-bit node each."""
        p = pred(op)
        v = path.fp.get(p)
        if v is None:
            return (bv.undef(1, p),) * (VL * 8 // esize)
        step = esize // 8
        return tuple(v[1][i] for i in range(0, VL, step))

    def pset(self, path, op, bits, esize):
        """A predicate written from one bit per esize-bit element (the other
        bytes' bits cleared)."""
        step = esize // 8
        out = [bv.c(1, 0)] * VL
        for i, b in enumerate(bits):
            out[i * step] = b
        path.fp[pred(op)] = Node(("pbits", tuple(out)))

    def governing(self, path, ops, esize):
        """The governing predicate of an SVE instruction (p/m or p/z) if
        any: (bits, zeroing)."""
        for o in ops:
            m = PRED.match(o)
            if m and m.group(3):
                return self.pbits(path, o, esize), m.group(3) == "z"
        return None, False

    # ---- instructions ----
    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "ret":
            return ("ret",)
        if mnem == "b":
            return ("jump", self.target(insn))
        if mnem.startswith("b.") and BRANCH.match(mnem):
            return ("branch", self.target(insn), self.condition(path, mnem[2:]))
        if mnem in ("cbz", "cbnz"):
            v = self.gpv(path, ops[0])
            if is_sp(v):
                return ("branch", self.target(insn), None)
            z = bv.eq(v, bv.c(v.w, 0))
            return ("branch", self.target(insn), z if mnem == "cbz" else bv.not_(z))
        if mnem in ("tbz", "tbnz"):
            v = self.gpv(path, ops[0], 64)
            if is_sp(v):
                return ("branch", self.target(insn), None)
            b = bv.ext(self.int_of(v, 64), imm(ops[1]), 1)
            return ("branch", self.target(insn), bv.not_(b) if mnem == "tbz" else b)
        if mnem == "bl":
            return ("call", self.callee(insn, 0))
        if mnem in ("br", "blr"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nop", "hint", "bti", "paciasp", "autiasp", "prfm", "prfum", "dmb", "dsb", "isb"):
            return None
        if mnem in COND_SELECTS:
            self.cond_select(path, insn, ops, mnem)
            return None
        handler = getattr(self, "op_" + mnem.replace(".", "_"), None)
        if handler is None:
            raise self.not_modelled(insn)
        handler(path, insn, ops)
        return None

    def sve(self, ops):
        return bool(ops) and (ops[0].startswith("z") or bool(pred(ops[0])))

    def vector(self, ops):
        return bool(ops) and bool(fpreg(ops[0]))

    # ---- compares and flags ----
    def op_cmp(self, path, insn, ops):
        a = self.gpv(path, ops[0])
        b = self.operand(path, ops[1], a.w if not is_sp(a) else 64)
        if not is_sp(b):
            kind, n = shift_of(ops, 2)
            b = self.shifted(b, kind, n, b.w)
        self.compare_flags(path, a, b)

    def op_cmn(self, path, insn, ops):
        a = self.gpv(path, ops[0])
        b = self.operand(path, ops[1], a.w if not is_sp(a) else 64)
        self.compare_flags(path, a, b, add=True)

    def op_tst(self, path, insn, ops):
        a = self.gpv(path, ops[0])
        b = self.operand(path, ops[1], a.w)
        self.logic_flags(path, bv.and_(a, b))

    def op_ccmp(self, path, insn, ops, add=False):
        a = self.gpv(path, ops[0])
        b = self.operand(path, ops[1], a.w)
        nzcv = imm(ops[2])
        cond = self.condition(path, ops[3])
        if cond is None:
            path.flags = None
            return
        self.compare_flags(path, a, b, add)
        if path.flags is None:
            return
        alt = [bv.c(1, nzcv >> k & 1) for k in (3, 2, 1, 0)]
        self.set_nzcv(path, *(bv.ite(cond, f, x) for f, x in zip(path.flags, alt)))

    def op_ccmn(self, path, insn, ops):
        self.op_ccmp(path, insn, ops, add=True)

    def op_fcmp(self, path, insn, ops):
        for o in ops:
            if fpreg(o):
                self.value_of(path, o)
        path.flags = None

    op_fcmpe = op_fcmp

    def cond_select(self, path, insn, ops, kind):
        d = ops[0]
        w = gp_width(d)
        cond = self.condition(path, ops[-1])
        if kind in ("csetm", "cset"):
            a, b = (bv.ones(w) if kind == "csetm" else bv.c(w, 1)), bv.c(w, 0)
        elif kind in ("cinc", "cinv", "cneg"):
            x = self.operand(path, ops[1], w)
            b = x
            a = {"cinc": bv.add(x, bv.c(w, 1)), "cinv": bv.not_(x), "cneg": bv.neg(x)}[kind]
        else:
            a, b = self.operand(path, ops[1], w), self.operand(path, ops[2], w)
            b = {"csel": b, "csinc": bv.add(b, bv.c(w, 1)), "csinv": bv.not_(b), "csneg": bv.neg(b)}[kind]
        if cond is None:
            v = self.int_op(insn, lambda x, y: bv.atom(w, ("at", insn.addr)), a, b) if not (
                a.vars or b.vars) else self.unmodelled(insn, w, a, b)
        else:
            v = bv.ite(cond, a, b)
        self.set_gpv(path, d, v)

    # ---- general registers ----
    def gp_binary(self, path, insn, ops, f, flags=None):
        d = ops[0]
        w = gp_width(d)
        a = self.gpv(path, ops[1])
        if is_sp(a):
            raise self.not_modelled(insn, "an address in the frame combined")
        b = self.operand(path, ops[2], w)
        if is_sp(b):
            raise self.not_modelled(insn, "an address in the frame combined")
        kind, n = shift_of(ops, 3)
        b = self.shifted(b, kind, n, w)
        r = self.int_op(insn, f, self.int_of(a, w), b)
        self.set_gpv(path, d, r)
        if flags:
            flags(r)

    def op_add(self, path, insn, ops, sub=False, setflags=False):
        if self.sve(ops) or self.vector(ops):
            return self.lanes_binary(path, insn, ops, "sub" if sub else "add")
        a = self.gpv(path, ops[1])
        if len(ops) >= 3 and ops[2].startswith("#") and is_sp(a):
            d = imm(ops[2])
            kind, n = shift_of(ops, 3)
            d <<= n
            self.set_gpv(path, ops[0], self.offset(a, -d if sub else d))
            return
        if is_sp(a) or (len(ops) > 2 and is_sp(self.gpv(path, ops[2]) if not ops[2].startswith("#") else bv.c(64, 0))):
            self.set_gpv(path, ops[0], bv.atom(64, ("at", insn.addr)))
            return
        w = gp_width(ops[0])
        b = self.operand(path, ops[2], w)
        kind, n = shift_of(ops, 3)
        b = self.shifted(b, kind, n, w)
        a = self.int_of(a, w)
        r = self.int_op(insn, bv.sub if sub else bv.add, a, b)
        self.set_gpv(path, ops[0], r)
        if setflags:
            self.compare_flags(path, a, b, add=not sub)

    def op_sub(self, path, insn, ops):
        self.op_add(path, insn, ops, sub=True)

    def op_adds(self, path, insn, ops):
        self.op_add(path, insn, ops, setflags=True)

    def op_subs(self, path, insn, ops):
        self.op_add(path, insn, ops, sub=True, setflags=True)

    def logic_op(op, invert=False, setflags=False):
        def handler(self, path, insn, ops):
            if self.sve(ops) or self.vector(ops):
                return self.lanes_logic(path, insn, ops, op, invert)
            f = (lambda a, b: bv.binary(op, a, bv.not_(b))) if invert else (lambda a, b: bv.binary(op, a, b))
            self.gp_binary(path, insn, ops, f, self.logic_flags_of(path) if setflags else None)
        return handler

    def logic_flags_of(self, path):
        return lambda r: self.logic_flags(path, r)

    op_and = logic_op("and")
    op_orr = logic_op("or")
    op_eor = logic_op("xor")
    op_bic = logic_op("and", invert=True)
    op_orn = logic_op("or", invert=True)
    op_eon = logic_op("xor", invert=True)
    op_ands = logic_op("and", setflags=True)
    op_bics = logic_op("and", invert=True, setflags=True)
    del logic_op

    def shift_op(kind):
        def handler(self, path, insn, ops):
            if self.sve(ops) or self.vector(ops):
                return self.lanes_shift(path, insn, ops, kind)
            w = gp_width(ops[0])
            a = self.int_of(self.gpv(path, ops[1]), w)
            if ops[2].startswith("#"):
                r = self.int_op(insn, lambda x: self.shifted(x, kind, imm(ops[2]), w), a)
            else:
                b = self.int_of(self.gpv(path, ops[2]), w)
                op = {"lsl": "shl", "lsr": "lshr", "asr": "ashr"}[kind]
                r = self.int_op(insn, lambda x, y: bv.shift(op, x, bv.and_(y, bv.c(w, w - 1))), a, b)
            self.set_gpv(path, ops[0], r)
        return handler

    op_lsl = shift_op("lsl")
    op_lsr = shift_op("lsr")
    op_asr = shift_op("asr")
    del shift_op

    def op_ubfx(self, path, insn, ops, signed=False):
        w = gp_width(ops[0])
        a = self.int_of(self.gpv(path, ops[1]), w)
        lsb, width = imm(ops[2]), imm(ops[3])
        r = self.int_op(insn, lambda x: (bv.sx if signed else bv.zx)(w, bv.ext(x, lsb, width)), a)
        self.set_gpv(path, ops[0], r)

    def op_sbfx(self, path, insn, ops):
        self.op_ubfx(path, insn, ops, signed=True)

    def op_ubfiz(self, path, insn, ops):
        w = gp_width(ops[0])
        a = self.int_of(self.gpv(path, ops[1]), w)
        lsb, width = imm(ops[2]), imm(ops[3])
        r = self.int_op(insn, lambda x: bv.shl(bv.zx(w, bv.ext(x, 0, width)), lsb), a)
        self.set_gpv(path, ops[0], r)

    def op_sxtw(self, path, insn, ops):
        a = self.int_of(self.gpv(path, ops[1]), 32)
        self.set_gpv(path, ops[0], self.int_op(insn, lambda x: bv.sx(64, x), a))

    def unary(f):
        """neg, mvn: of a general register or of every lane."""
        def handler(self, path, insn, ops):
            if self.sve(ops) or self.vector(ops):
                return self.lanes_unary(path, insn, ops, f)
            w = gp_width(ops[0])
            self.set_gpv(path, ops[0], self.int_op(insn, f, self.int_of(self.gpv(path, ops[1]), w)))
        return handler

    op_neg = unary(bv.neg)
    op_mvn = op_not = unary(bv.not_)
    del unary

    def op_mul(self, path, insn, ops):
        if self.sve(ops) or self.vector(ops):
            raise self.not_modelled(insn)
        self.gp_binary(path, insn, ops, bv.mul)

    def op_movz(self, path, insn, ops):
        kind, n = shift_of(ops, 2)
        self.set_gpv(path, ops[0], bv.c(64, imm(ops[1]) << n))

    def op_movn(self, path, insn, ops):
        kind, n = shift_of(ops, 2)
        self.set_gpv(path, ops[0], bv.c(gp_width(ops[0]), ~(imm(ops[1]) << n)))

    def op_movk(self, path, insn, ops):
        kind, n = shift_of(ops, 2)
        w = gp_width(ops[0])
        v = self.int_of(self.gpv(path, ops[0]), w)
        keep = bv.c(w, ~(0xFFFF << n))
        r = self.int_op(insn, lambda x: bv.or_(bv.and_(x, keep), bv.c(w, imm(ops[1]) << n)), v)
        self.set_gpv(path, ops[0], r)

    def op_adrp(self, path, insn, ops):
        self.set_gpv(path, ops[0], bv.c(64, int(ops[1].split()[0], 16)))

    op_adr = op_adrp

    def op_mov(self, path, insn, ops):
        d, s = ops[0], ops[1]
        if d.startswith("z") or pred(d):
            return self.sve_move(path, insn, ops)
        if fpreg(d):
            if s.startswith("#"):
                return self.op_movi(path, insn, ops)
            if fpreg(s):
                # mov vD.16b, vS.16b: a copy; mov vD.d[1], vS.d[0]: a lane inserted.
                self.write(path, d, self.value_of(path, s))
            else:  # mov vD.s[i], wS
                reg, esize, _, lane = fp_shape(d)
                self.write(path, d, bv.ext(self.int_of(self.gpv(path, s), 64), 0, esize))
            return
        if fpreg(s):  # mov xD, vS.d[i]: umov
            reg, esize, _, lane = fp_shape(s)
            e = self.elems(path, s)[0]
            self.set_gpv(path, d, bv.zx(64, e))
            return
        if s.startswith("#"):
            self.set_gpv(path, d, bv.c(gp_width(d), imm(s)))
            return
        self.set_gpv(path, d, self.gpv(path, s))

    op_umov = op_ins = op_mov

    # ---- memory ----
    def op_ldr(self, path, insn, ops):
        self.load_into(path, insn, [ops[0]], ops[1:])

    op_ldur = op_ldr

    def op_ldp(self, path, insn, ops):
        self.load_into(path, insn, ops[:2], ops[2:])

    def op_str(self, path, insn, ops):
        self.store_from(path, insn, [ops[0]], ops[1:])

    op_stur = op_str

    def op_stp(self, path, insn, ops):
        self.store_from(path, insn, ops[:2], ops[2:])

    def reg_size(self, op):
        if fpreg(op):
            return fp_shape(op)[2]
        return gp_width(op) // 8

    def load_into(self, path, insn, regs, mem):
        size = self.reg_size(regs[0])
        a = self.address(path, insn, mem)
        for k, r in enumerate(regs):
            part = self.moved(a, k * size)
            if fpreg(r):
                self.write(path, r, self.load(path, insn, part, size))
            else:
                v = self.load(path, insn, part, size, into="gp")
                self.set_gpv(path, r, v if is_sp(v) else self.int_of(v, 64) if gp_width(r) == 64 else v)

    def store_from(self, path, insn, regs, mem):
        size = self.reg_size(regs[0])
        a = self.address(path, insn, mem)
        for k, r in enumerate(regs):
            part = self.moved(a, k * size)
            if fpreg(r):
                v = self.fp(path, fpreg(r))
                if size < 16 or vx.is_vec(v):
                    v = vx.vec(64, vx.elements(v, 64, size)) if size >= 8 else vx.vec(8 * size, vx.elements(
                        v, 8 * size, size))
                self.store(path, insn, part, v, size)
            else:
                v = self.gpv(path, r)
                self.store(path, insn, part, v if is_sp(v) else self.int_of(v, 8 * size), size)

    def moved(self, a, d):
        if d == 0:
            return a
        if a[0] == "stack":
            return ("stack", (a[1][0], a[1][1] + d))
        if a[0] == "constant":
            return ("constant", a[1] + d)
        return ("memory", a[1] + "%+d" % d)

    def op_st1(self, path, insn, ops):
        # st1 {vN.d}[k], [addr]: one lane of a vector stored.
        m = re.match(r"^\{(v\d+)\.([bhsd])\}(?:\[(\d+)\])?$", ops[0])
        a = self.address(path, insn, ops[1:])
        esize = SIZE[m.group(2)]
        e = vx.elements(self.fp(path, m.group(1)), esize, 16)
        lane = int(m.group(3) or 0)
        self.store(path, insn, a, vx.vec(esize, (e[lane],)), esize // 8)

    def op_ld1r(self, path, insn, ops):
        m = re.match(r"^\{(v\d+)\.(\d+)([bhsd])\}$", ops[0])
        a = self.address(path, insn, ops[1:])
        esize = SIZE[m.group(3)]
        v = vx.elements(self.load(path, insn, a, esize // 8), esize, esize // 8)[0]
        path.fp[m.group(1)] = vx.broadcast(v, esize, int(m.group(2)) * esize // 8)

    # ---- floating point ----
    def fp_operand(self, path, op, lanes):
        """A floating-point operand: a register or an immediate, as
        arithmetic reads it."""
        if op.startswith("#"):
            v = imm(op)
            return const(float(v)) if isinstance(v, float) else self.const_bits(v)
        if fpreg(op):
            return self.value_of(path, op)
        return self.to_fp(self.gpv(path, op))

    def lanes_of(self, op):
        reg, esize, nbytes, lane = fp_shape(op)
        return max(1, nbytes // 8)

    def arith_op(kind, reverse=False):
        """NEON's and SVE's forms: d = n op m, or (SVE, destructive, under
        a predicate) d = d op m; fsubr subtracts the other way round."""
        def op(self, path, insn, ops):
            d, *rest = [o for o in ops if not pred(o)]
            lanes = self.lanes_of(d)
            a, b = (self.fp_operand(path, d, lanes), self.fp_operand(path, rest[0], lanes)) if len(rest) == 1 else \
                (self.fp_operand(path, rest[0], lanes), self.fp_operand(path, rest[1], lanes))
            if reverse:
                a, b = b, a
            self.write(path, d, self.arith(path, insn, kind, a, b, lanes=lanes))
        return op

    op_fmul = arith_op("mul")
    op_fadd = arith_op("add")
    op_fsub = arith_op("sub")
    op_fsubr = arith_op("sub", reverse=True)

    def op_fneg(self, path, insn, ops):
        ops = [o for o in ops if not pred(o)]
        lanes = self.lanes_of(ops[0])
        self.write(path, ops[0], self.arith(path, insn, "neg", self.fp_operand(path, ops[1], lanes), lanes=lanes))

    def fused_scalar(kind):
        def op(self, path, insn, ops):
            n, m, a = (self.fp_operand(path, o, 1) for o in ops[1:4])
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
            regs = [o for o in ops if not pred(o)]
            lanes = self.lanes_of(regs[0])
            d, n, m = (self.fp_operand(path, o, lanes) for o in regs)
            args = (n, m, d) if addend_first else (d, n, m)
            self.write(path, regs[0], self.arith(path, insn, kind, *args, lanes=lanes))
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
            if s.startswith("#"):
                v = imm(s)
                reg, esize, nbytes, lane = fp_shape(d)
                node = const(float(v))
                self.write(path, d, node if nbytes >= 8 else vx.vec(esize, (bv.c(esize, 0),)))
            elif fpreg(s):
                self.write(path, d, self.value_of(path, s))
            else:  # fmov dD, xS: the bits, the upper half cleared
                v = self.int_of(self.gpv(path, s), gp_width(s))
                self.write(path, d, vx.vec(v.w, (v,)))
        else:  # fmov xD, dS
            e = self.elems(path, s)[0]
            self.set_gpv(path, d, e)

    def op_fcvtzs(self, path, insn, ops):
        src = self.fp_operand(path, ops[1], 1)
        self.arith(path, insn, "truncate", src)
        w = gp_width(ops[0]) if gpreg(ops[0]) else fp_shape(ops[0])[1]
        n = bv.convert(w, self.as_float(src), "saturate")
        if gpreg(ops[0]):
            self.set_gpv(path, ops[0], n)
        else:
            self.write(path, ops[0], vx.vec(w, (n,)))

    def op_movi(self, path, insn, ops, invert=False):
        d = ops[0]
        n = imm(ops[1])
        kind, amount = shift_of(ops, 2)
        n <<= amount
        if kind == "msl":  # shifting ones in
            n |= (1 << amount) - 1
        reg, esize, nbytes, lane = fp_shape(d)
        if d[0] == "d" and not d.startswith("d."):
            # movi dD, #imm: each byte of the immediate all ones or zeros
            esize, nbytes = 64, 8
        if invert:
            n = ~n
        data = (n & ((1 << esize) - 1)).to_bytes(esize // 8, "little") * (nbytes // (esize // 8))
        v = self.const_bytes(data)
        if nbytes < 16 and not isinstance(v, tuple):
            pass
        self.write(path, d, v if nbytes >= 8 else vx.constant(data, esize))

    def op_mvni(self, path, insn, ops):
        self.op_movi(path, insn, ops, invert=True)

    def op_dup(self, path, insn, ops):
        d, s = ops[0], ops[1]
        reg, esize, nbytes, lane = fp_shape(d)
        if fpreg(s):
            e = self.elems(path, s)[0]
        elif s.startswith("#"):
            e = bv.c(esize, imm(s))
        else:
            e = bv.ext(self.int_of(self.gpv(path, s), 64), 0, esize)
        self.write(path, d, vx.broadcast(e, esize, nbytes))

    # ---- lane-wise logic and integer operations ----
    def shape(self, op):
        reg, esize, nbytes, lane = fp_shape(op)
        return esize, nbytes

    def lanes_logic(self, path, insn, ops, op, invert):
        if pred(ops[0]):  # SVE: predicates combined
            return self.predicate_logic(path, insn, ops, op, invert)
        regs = [o for o in ops if not pred(o)]
        d = regs[0]
        esize, nbytes = self.shape(d)
        if regs[1].startswith("#"):  # an immediate, in place (NEON, with an optional shift; SVE)
            src = self.elems(path, d, esize, nbytes)
            k = bv.c(esize, imm(regs[1]) << shift_of(regs, 2)[1])
            out = [bv.binary(op, x, bv.not_(k) if invert else k) for x in src]
            self.write(path, d, vx.vec(esize, out))
            return
        if len(regs) >= 3 and regs[2].startswith("#"):  # SVE: d = n op imm
            src = self.elems(path, regs[1], esize, nbytes)
            k = bv.c(esize, imm(regs[2]))
            self.write(path, d, vx.vec(esize, [bv.binary(op, x, bv.not_(k) if invert else k) for x in src]))
            return
        n, m = (regs[1], regs[2]) if len(regs) >= 3 else (d, regs[1])
        a, b = self.elems(path, n, esize, nbytes), self.elems(path, m, esize, nbytes)
        if n == m and op == "or" and not invert:
            self.write(path, d, self.value_of(path, n))  # mov
            return
        out = [bv.binary(op, x, bv.not_(y) if invert else y) for x, y in zip(a, b)]
        self.write(path, d, vx.vec(esize, out))

    def predicate_logic(self, path, insn, ops, op, invert):
        # and pD.b, pG/z, pN.b, pM.b (and the others)
        gov = self.pbits(path, ops[1], 8)
        a, b = self.pbits(path, ops[2], 8), self.pbits(path, ops[3], 8)
        out = [bv.and_(g, bv.binary(op, x, bv.not_(y) if invert else y)) for g, x, y in zip(gov, a, b)]
        self.pset(path, ops[0], out, 8)

    def choose(self, mask, when_set, when_clear):
        """Bitwise: the bits of when_set where mask's are set."""
        return bv.or_(bv.and_(mask, when_set), bv.and_(bv.not_(mask), when_clear))

    def bitwise_select(self, path, ops, order):
        esize, nbytes = 64, self.shape(ops[0])[1]
        d, n, m = (self.elems(path, o, esize, nbytes) for o in ops)
        out = [self.choose(*order(x, y, z)) for x, y, z in zip(d, n, m)]
        self.write(path, ops[0], vx.vec(esize, out))

    def op_bsl(self, path, insn, ops):
        self.bitwise_select(path, ops, lambda d, n, m: (d, n, m))

    def op_bit(self, path, insn, ops):
        self.bitwise_select(path, ops, lambda d, n, m: (m, n, d))

    def op_bif(self, path, insn, ops):
        self.bitwise_select(path, ops, lambda d, n, m: (m, d, n))

    COMPARES = {"gt": lambda a, b: bv.slt(b, a), "ge": lambda a, b: bv.not_(bv.slt(a, b)), "eq": bv.eq,
                "hi": lambda a, b: bv.ult(b, a), "hs": lambda a, b: bv.not_(bv.ult(a, b)),
                "lt": bv.slt, "le": lambda a, b: bv.not_(bv.slt(b, a)), "lo": bv.ult,
                "ls": lambda a, b: bv.not_(bv.ult(b, a)), "ne": lambda a, b: bv.not_(bv.eq(a, b))}

    def neon_compare(self, path, insn, ops):
        kind = insn.mnem[2:]
        esize, nbytes = self.shape(ops[0])
        a = self.elems(path, ops[1])
        if ops[2].startswith("#"):
            b = (bv.c(esize, imm(ops[2])),) * len(a)
        else:
            b = self.elems(path, ops[2])
        if kind == "tst":
            out = [bv.sx(esize, bv.not_(bv.eq(bv.and_(x, y), bv.c(esize, 0)))) for x, y in zip(a, b)]
        else:
            out = [bv.sx(esize, self.COMPARES[kind](x, y)) for x, y in zip(a, b)]
        self.write(path, ops[0], vx.vec(esize, out))

    op_cmgt = op_cmge = op_cmeq = op_cmhi = op_cmhs = op_cmlt = op_cmle = op_cmtst = neon_compare

    def op_fcmgt(self, path, insn, ops):
        raise self.not_modelled(insn, "a floating-point compare")

    def lanes_binary(self, path, insn, ops, op):
        regs = [o for o in ops if not pred(o)]
        d = regs[0]
        esize, nbytes = self.shape(d)
        if len(regs) == 2 or regs[-1].startswith("#"):
            src = regs[1] if len(regs) == 3 else d
            a = self.elems(path, src, esize, nbytes)
            if regs[-1].startswith("#"):
                k = imm(regs[-1]) << shift_of(regs, len(regs))[1]
                b = (bv.c(esize, k),) * len(a)
            else:
                b = self.elems(path, regs[1], esize, nbytes)
        else:
            a, b = self.elems(path, regs[1], esize, nbytes), self.elems(path, regs[2], esize, nbytes)
        gov, zeroing = self.governing(path, ops, esize) if d.startswith("z") else (None, False)
        out = [bv.binary(op, x, y) for x, y in zip(a, b)]
        if gov is not None:
            old = self.elems(path, d, esize, nbytes)
            out = vx.select(gov, out, [bv.c(esize, 0)] * len(out) if zeroing else old)
        self.write(path, d, vx.vec(esize, out))

    def lanes_unary(self, path, insn, ops, f):
        regs = [o for o in ops if not pred(o)]
        esize, nbytes = self.shape(regs[0])
        a = self.elems(path, regs[1], esize, nbytes)
        self.write(path, regs[0], vx.vec(esize, [f(x) for x in a]))

    def lanes_shift(self, path, insn, ops, kind):
        regs = [o for o in ops if not pred(o)]
        d = regs[0]
        esize, nbytes = self.shape(d)
        src = regs[1] if len(regs) == 3 else d
        if not regs[-1].startswith("#"):
            raise self.not_modelled(insn, "a shift by a computed count")
        k = imm(regs[-1])
        a = self.elems(path, src, esize, nbytes)
        self.write(path, d, vx.vec(esize, [self.shifted(x, kind, k, esize) for x in a]))

    def op_ushr(self, path, insn, ops):
        self.lanes_shift(path, insn, ops, "lsr")

    def op_sshr(self, path, insn, ops):
        self.lanes_shift(path, insn, ops, "asr")

    def op_shl(self, path, insn, ops):
        self.lanes_shift(path, insn, ops, "lsl")

    def op_shrn(self, path, insn, ops):
        # shrn vD.8b, vN.8h, #k: each element shifted right, its low half kept
        reg, esize, nbytes, _ = fp_shape(ops[0])
        src = self.elems(path, ops[1])
        k = imm(ops[2]) if len(ops) > 2 else 0
        out = [bv.ext(bv.lshr(x, k), 0, esize) for x in src]
        self.write(path, ops[0], vx.vec(esize, out))

    def op_xtn(self, path, insn, ops):
        self.op_shrn(path, insn, ops)

    def permute(self, path, insn, ops, f):
        esize, nbytes = self.shape(ops[0])
        a, b = self.elems(path, ops[1], esize, nbytes), self.elems(path, ops[2], esize, nbytes)
        self.write(path, ops[0], vx.vec(esize, f(a, b)))

    def op_uzp1(self, path, insn, ops):
        self.permute(path, insn, ops, lambda a, b: (a + b)[0::2])

    def op_uzp2(self, path, insn, ops):
        self.permute(path, insn, ops, lambda a, b: (a + b)[1::2])

    def op_zip1(self, path, insn, ops):
        self.permute(path, insn, ops, lambda a, b: [x for p in zip(a[:len(a) // 2], b[:len(b) // 2]) for x in p])

    def op_zip2(self, path, insn, ops):
        self.permute(path, insn, ops, lambda a, b: [x for p in zip(a[len(a) // 2:], b[len(b) // 2:]) for x in p])

    def op_trn1(self, path, insn, ops):
        self.permute(path, insn, ops, lambda a, b: [x for i in range(0, len(a), 2) for x in (a[i], b[i])])

    def op_trn2(self, path, insn, ops):
        self.permute(path, insn, ops, lambda a, b: [x for i in range(1, len(a), 2) for x in (a[i], b[i])])

    def op_ext(self, path, insn, ops):
        # ext vD.16b, vN.16b, vM.16b, #k: bytes k.. of N, then M's
        regs = [o for o in ops if not o.startswith("#")]
        k = imm(ops[-1])
        esize, nbytes = self.shape(regs[0])
        a = self.elems(path, regs[1], 8, nbytes)
        b = self.elems(path, regs[2] if len(regs) > 2 else regs[1], 8, nbytes)
        out = (tuple(a) + tuple(b))[k:k + nbytes]
        self.write(path, regs[0], vx.vec(8, out))

    def op_addp(self, path, insn, ops):
        if len(ops) == 2:  # addp dD, vN.2d: the sum of the two lanes
            a = self.elems(path, ops[1])
            self.write(path, ops[0], vx.vec(64, (bv.add(a[0], a[1]),)))
            return
        esize, nbytes = self.shape(ops[0])
        a, b = self.elems(path, ops[1]), self.elems(path, ops[2])
        both = tuple(a) + tuple(b)
        self.write(path, ops[0], vx.vec(esize, [bv.add(both[i], both[i + 1]) for i in range(0, len(both), 2)]))

    def across(self, path, insn, ops, f):
        a = self.elems(path, ops[1])
        acc = a[0]
        for x in a[1:]:
            acc = f(acc, x)
        self.write(path, ops[0], vx.vec(acc.w, (acc,)))

    def op_umaxv(self, path, insn, ops):
        self.across(path, insn, ops, lambda x, y: bv.ite(bv.ult(x, y), y, x))

    def op_uminv(self, path, insn, ops):
        self.across(path, insn, ops, lambda x, y: bv.ite(bv.ult(x, y), x, y))

    def op_addv(self, path, insn, ops):
        self.across(path, insn, ops, bv.add)

    def op_cnt(self, path, insn, ops):
        esize, nbytes = self.shape(ops[0])
        a = self.elems(path, ops[1])
        self.write(path, ops[0], vx.vec(8, [bv.popcount(8, x) for x in a]))

    # ---- SVE ----
    # Arithmetic under a governing predicate (p0/m) is taken lane by lane as
    # the operation itself: the builds govern it with an all-true predicate,
    # and their stores with the loop's.
    def sve_move(self, path, insn, ops):
        """mov/movprfx/fmov/fdup/dup of an SVE register or predicate: a
        copy, a constant, a general register in every lane, or under p/m a
        lane-wise choice, under p/z the others zero."""
        d = ops[0]
        if pred(d):
            # mov pD.b, pN.b; mov pD.b, pG/z, pN.b (an and)
            if len(ops) == 2:
                path.fp[pred(d)] = path.fp.get(pred(ops[1]), Node(("pbits", (bv.undef(1, ops[1]),) * VL)))
                return
            gov = self.pbits(path, ops[1], 8)
            src = self.pbits(path, ops[2], 8)
            self.pset(path, d, [bv.and_(g, s) for g, s in zip(gov, src)], 8)
            return
        esize, nbytes = self.shape(d)
        p = next((o for o in ops[1:] if pred(o)), None)
        src = [o for o in ops[1:] if not pred(o)]
        if not src:
            return
        s0 = src[0]
        if s0.startswith("#"):
            v = imm(s0)
            if isinstance(v, float):
                value = vx.elements(const(v), esize, nbytes) if esize == 64 else None
                value = vx.vec(64, value) if value else None
                if value is None:
                    raise self.not_modelled(insn, "a floating-point immediate of %d bits" % esize)
            else:
                value = vx.broadcast(bv.c(esize, v << shift_of(src, 1)[1]), esize, nbytes)
        elif fpreg(s0):
            reg, es, n, lane = fp_shape(s0)
            if "[" in s0:  # dup z.d, z.d[i]
                value = vx.broadcast(self.elems(path, s0)[0], es, nbytes)
            else:
                value = self.fp(path, reg)
        else:
            g = self.int_of(self.gpv(path, s0), 64)
            value = vx.broadcast(bv.ext(g, 0, esize), esize, nbytes)
        if p:
            bits = self.pbits(path, p, esize)
            new = vx.elements(value, esize, nbytes)
            old = self.elems(path, d, esize, nbytes) if p.endswith("/m") else (bv.c(esize, 0),) * len(new)
            value = vx.vec(esize, vx.select(bits, new, old))
        self.write(path, d, value)

    def op_movprfx(self, path, insn, ops):
        self.sve_move(path, insn, ops)

    def op_fdup(self, path, insn, ops):
        self.sve_move(path, insn, ops)

    def op_cpy(self, path, insn, ops):
        self.sve_move(path, insn, ops)

    def op_ptrue(self, path, insn, ops):
        esize = SIZE[PRED.match(ops[0]).group(2) or "b"]
        n = VL * 8 // esize
        pattern = ops[1] if len(ops) > 1 else "all"
        count = {"all": n, "pow2": 1 << (n.bit_length() - 1)}.get(pattern)
        if count is None:
            m = re.match(r"^vl(\d+)$", pattern)
            count = int(m.group(1)) if m and int(m.group(1)) <= n else 0
        self.pset(path, ops[0], [bv.c(1, int(i < count)) for i in range(n)], esize)
        if insn.mnem == "ptrues":
            self.set_nzcv(path, bv.c(1, int(count > 0)), bv.c(1, int(count == 0)), bv.c(1, int(count < n)),
                          bv.c(1, 0))

    def op_pfalse(self, path, insn, ops):
        self.pset(path, ops[0], [bv.c(1, 0)] * VL, 8)

    def op_whilelo(self, path, insn, ops, compare=None):
        esize = SIZE[PRED.match(ops[0]).group(2) or "b"]
        n = VL * 8 // esize
        a, b = self.gpv(path, ops[1]), self.gpv(path, ops[2])
        if is_sp(a) or is_sp(b):
            raise self.not_modelled(insn, "a count from an address in the frame")
        w = a.w
        test = compare or bv.ult
        bits = [test(bv.add(a, bv.c(w, i)), b) for i in range(n)]
        self.pset(path, ops[0], bits, esize)
        self.predicate_flags(path, bits, [bv.c(1, 1)] * n)

    def op_whilelt(self, path, insn, ops):
        self.op_whilelo(path, insn, ops, bv.slt)

    def op_whilels(self, path, insn, ops):
        self.op_whilelo(path, insn, ops, lambda x, y: bv.not_(bv.ult(y, x)))

    def op_whilele(self, path, insn, ops):
        self.op_whilelo(path, insn, ops, lambda x, y: bv.not_(bv.slt(y, x)))

    def sve_compare(self, path, insn, ops):
        # cmpgt pD.s, pG/z, zN.s, zM.s (or #imm)
        kind = insn.mnem[3:]
        esize = SIZE[PRED.match(ops[0]).group(2)]
        gov = self.pbits(path, ops[1], esize)
        a = self.elems(path, ops[2], esize, VL)
        b = (bv.c(esize, imm(ops[3])),) * len(a) if ops[3].startswith("#") else self.elems(path, ops[3], esize, VL)
        bits = [bv.and_(g, self.COMPARES[kind](x, y)) for g, x, y in zip(gov, a, b)]
        self.pset(path, ops[0], bits, esize)
        self.predicate_flags(path, bits, gov)

    op_cmpgt = op_cmpge = op_cmpeq = op_cmphi = op_cmphs = op_cmplo = op_cmpls = op_cmplt = op_cmple = \
        op_cmpne = sve_compare

    def op_ptest(self, path, insn, ops):
        gov = self.pbits(path, ops[0], 8)
        bits = self.pbits(path, ops[1], 8)
        self.predicate_flags(path, bits, gov)

    def op_cntp(self, path, insn, ops):
        esize = SIZE[PRED.match(ops[2]).group(2)]
        gov, bits = self.pbits(path, ops[1], esize), self.pbits(path, ops[2], esize)
        active = [bv.zx(64, bv.and_(g, b)) for g, b in zip(gov, bits)]
        total = active[0]
        for a in active[1:]:
            total = bv.add(total, a)
        self.set_gpv(path, ops[0], total)

    def element_count(self, path, insn, ops, esize):
        n = VL * 8 // esize
        pattern = ops[1] if len(ops) > 1 else "all"
        count = {"all": n, "pow2": 1 << (n.bit_length() - 1)}.get(pattern, n)
        mul = 1
        if len(ops) > 2 and ops[2].startswith("mul"):
            mul = imm(ops[2].split()[-1])
        return count * mul

    def op_cntd(self, path, insn, ops):
        self.set_gpv(path, ops[0], bv.c(64, self.element_count(path, insn, ops, 64)))

    def op_cntw(self, path, insn, ops):
        self.set_gpv(path, ops[0], bv.c(64, self.element_count(path, insn, ops, 32)))

    def op_cnth(self, path, insn, ops):
        self.set_gpv(path, ops[0], bv.c(64, self.element_count(path, insn, ops, 16)))

    def op_cntb(self, path, insn, ops):
        self.set_gpv(path, ops[0], bv.c(64, self.element_count(path, insn, ops, 8)))

    def op_incd(self, path, insn, ops):
        v = self.gpv(path, ops[0])
        self.set_gpv(path, ops[0], self.offset(v, self.element_count(path, insn, ops, 64)))

    def op_rdvl(self, path, insn, ops):
        self.set_gpv(path, ops[0], bv.c(64, VL * imm(ops[1])))

    def op_addvl(self, path, insn, ops):
        self.set_gpv(path, ops[0], self.offset(self.gpv(path, ops[1]), VL * imm(ops[2])))

    def op_sel(self, path, insn, ops):
        d, p, a, b = ops
        esize, nbytes = self.shape(d)
        if pred(d):
            gov, x, y = self.pbits(path, p, 8), self.pbits(path, a, 8), self.pbits(path, b, 8)
            self.pset(path, d, vx.select(gov, x, y), 8)
            return
        bits = self.pbits(path, p, esize)
        self.write(path, d, vx.vec(esize, vx.select(bits, self.elems(path, a, esize, nbytes),
                                                     self.elems(path, b, esize, nbytes))))

    def op_eortb(self, path, insn, ops):
        # eortb zD.s, zN.s, zM.s: the odd elements of D from N's odd and M's
        # even elements xored; D's even elements kept.
        esize, nbytes = self.shape(ops[0])
        d = list(self.elems(path, ops[0], esize, nbytes))
        n, m = self.elems(path, ops[1], esize, nbytes), self.elems(path, ops[2], esize, nbytes)
        for i in range(0, len(d) - 1, 2):
            d[i + 1] = bv.xor(n[i + 1], m[i])
        self.write(path, ops[0], vx.vec(esize, d))

    def op_eorbt(self, path, insn, ops):
        esize, nbytes = self.shape(ops[0])
        d = list(self.elems(path, ops[0], esize, nbytes))
        n, m = self.elems(path, ops[1], esize, nbytes), self.elems(path, ops[2], esize, nbytes)
        for i in range(0, len(d) - 1, 2):
            d[i] = bv.xor(n[i], m[i + 1])
        self.write(path, ops[0], vx.vec(esize, d))

    def sve_load(self, path, insn, ops, broadcast=None):
        """ld1d (a vector, the lanes past the predicate 0) and ld1r[bhwd]
        (one element in every lane, under the predicate)."""
        m = re.match(r"^\{(z\d+)\.([bhsd])\}$", ops[0])
        reg = "v" + m.group(1)[1:]
        esize = SIZE[m.group(2)]
        bits = self.pbits(path, ops[1], esize)
        a = self.address(path, insn, ops[2:])
        if broadcast:
            v = vx.elements(self.load(path, insn, a, broadcast), 8 * broadcast, broadcast)[0]
            e = vx.elements(vx.broadcast(v, 8 * broadcast, VL), esize, VL)
        else:
            e = vx.elements(self.load(path, insn, a, VL), esize, VL)
        path.fp[reg] = vx.vec(esize, vx.select(bits, e, (bv.c(esize, 0),) * len(e)))

    def op_ld1d(self, path, insn, ops):
        self.sve_load(path, insn, ops)

    op_ld1w = op_ld1d

    def op_ld1rd(self, path, insn, ops):
        self.sve_load(path, insn, ops, 8)

    def op_ld1rw(self, path, insn, ops):
        self.sve_load(path, insn, ops, 4)

    def op_ld1rh(self, path, insn, ops):
        self.sve_load(path, insn, ops, 2)

    def op_ld1rb(self, path, insn, ops):
        self.sve_load(path, insn, ops, 1)

    def op_st1d(self, path, insn, ops):
        m = re.match(r"^\{(z\d+)\.([bhsd])\}$", ops[0])
        if not m:  # NEON st1
            return self.op_st1(path, insn, ops)
        esize = SIZE[m.group(2)]
        bits = self.pbits(path, ops[1], esize)
        a = self.address(path, insn, ops[2:])
        value = self.fp(path, "v" + m.group(1)[1:])
        if a[0] == "stack":
            e = vx.elements(value, esize, VL)
            for j, (b, x) in enumerate(zip(bits, e)):
                if not b.is_const:
                    raise self.not_modelled(insn, "a predicated store to the frame")
                if b.value:
                    self.store(path, insn, self.moved(a, j * esize // 8), x, esize // 8)
            return
        lane_bits = bits if esize == 64 else bits[1::2]
        self.add_result(path, (insn.addr, insn.text, value, VL, path.cond_trail, tuple(lane_bits)))
