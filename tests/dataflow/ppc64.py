# SPDX-License-Identifier: MIT
"""64-bit little-endian POWER (ppc64el) as objdump shows it: the classic
floating-point and the VSX scalar instructions, the ELFv2 ABI (arguments
in f1, f2, f3; f14-f31 preserved; r1 the stack pointer; r2 the TOC
pointer, which a function's global entry computes from r12, its own
address).  Integer instructions on values built from the inputs are
followed bit for bit; a compare sets its condition-register field (LT,
GT, EQ) as conditions on the inputs."""
import re

import bitvec as bv
import vectors as vx
from expressions import const
from machine import CheckError, Machine, is_sp, known

FREG = re.compile(r"^(?:f|vs)(\d+)$")
GREG = re.compile(r"^r(\d+)$")
BRANCH = re.compile(r"^b(eq|ne|lt|le|gt|ge|so|ns|dnz|dz|un|nu)[-+]?$|^bc$")
JUMPS = re.compile(r"^(b|b(eq|ne|lt|le|gt|ge|so|ns|dnz|dz|un|nu)[-+]?|bc)$")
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
    jumps = JUMPS
    reads_got = True

    def run(self, name, path, follow=(), merge=False):
        if "r12" not in path.gp:  # called at its global entry
            path.gp["r12"] = self.imm(self.lib.addresses[name])
        return super().run(name, path, follow, merge)

    def register(self, name):
        return name

    def indexed(self, path, ra, rb):
        a = self.imm(0) if ra == "r0" else self.gp(path, ra)
        b = self.gp(path, rb)
        if is_sp(b):
            a, b = b, a
        return self.locate(a, b, 0)

    def r0_or(self, path, op):
        """ra, or 0 where ra is r0 (addi, addis, the indexed forms)."""
        return self.imm(0) if op == "r0" else self.gp(path, greg(op))

    def fbits(self, path, op):
        return vx.elements(self.fp(path, freg(op)), 64, 8)[0]

    # ---- condition register fields: (LT, GT, EQ), each a 1-bit node ----
    def set_cr(self, path, field, a, b, signed):
        if is_sp(a) or is_sp(b):
            lt = gt = eq = None
        else:
            less = bv.slt if signed else bv.ult
            lt, gt, eq = less(a, b), less(b, a), bv.eq(a, b)
        fields = dict(path.flags or ())
        keep = lt is not None and (all(x.is_const for x in (lt, gt, eq)) or any(x.vars or x.taint for x in (lt, gt)))
        if keep:
            fields[field] = (lt, gt, eq)
        else:
            fields.pop(field, None)
        path.flags = tuple(sorted(fields.items())) or None

    def cr_condition(self, path, cc, field="cr0"):
        fields = dict(path.flags or ())
        if field not in fields:
            return None
        lt, gt, eq = fields[field]
        return {"lt": lt, "gt": gt, "eq": eq, "ge": bv.not_(lt), "le": bv.not_(gt), "ne": bv.not_(eq)}.get(cc)

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "blr":
            return ("ret",)
        if mnem == "b":
            return ("jump", self.target(insn))
        m = BRANCH.match(mnem)
        if m:
            field = ops[0] if len(ops) > 1 and ops[0].startswith("cr") else "cr0"
            cc = m.group(1)
            return ("branch", self.target(insn), self.cr_condition(path, cc, field) if cc else None)
        if mnem == "bl":
            return ("call", self.callee(insn))
        if mnem in ("bctr", "bctrl", "blrl"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nop", ".long") or (mnem == "ori" and ops == ["r2", "r2", "0"]) or \
                re.match(r"^(fcmpu|fcmpo|xscmpudp|xscmpodp|mtlr|mflr|mtctr|mfctr|mfcr|mtcrf|isync|sync|lwsync|"
                         r"dcbt|dcbtst)$", mnem):
            if mnem == "mflr":
                path.gp[greg(ops[0])] = bv.atom(64, ("arg", "lr"))
            return None
        m = re.match(r"^cmp(l?)([wd])(i?)$", mnem)
        if m:
            field, rest = (ops[0], ops[1:]) if ops[0].startswith("cr") else ("cr0", ops)
            w = 32 if m.group(2) == "w" else 64
            a = self.gp(path, greg(rest[0]))
            if m.group(3):
                n = int(rest[1], 0)
                b = bv.c(w, n)
            else:
                b = self.gp(path, greg(rest[1]))
            a = a if is_sp(a) else bv.ext(self.int_of(a, 64), 0, w)
            b = b if is_sp(b) else (bv.ext(self.int_of(b, 64), 0, w) if b.w != w else b)
            self.set_cr(path, field, a, b, signed=not m.group(1))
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
        if mnem == "xxlxor" and ops[1] == ops[2]:
            path.fp[freg(ops[0])] = const(0.0)
            return None
        if mnem in ("fctiwz", "fctidz", "xscvdpsxws", "xscvdpsxds"):
            src = self.fp(path, freg(ops[1]))
            self.arith(path, insn, "truncate", src)
            w = 32 if mnem in ("fctiwz", "xscvdpsxws") else 64
            n = bv.convert(w, self.as_float(src), "saturate")
            path.fp[freg(ops[0])] = bv.as_float(bv.cat(bv.undef(32, "above a converted word"), n) if w == 32 else n)
            return None
        if mnem in ("lfd", "lxsd"):
            path.fp[freg(ops[0])] = self.load(path, insn, self.displaced(path, ops[1]), 8)
            return None
        if mnem in ("lfdx", "lxsdx"):
            path.fp[freg(ops[0])] = self.load(path, insn, self.indexed(path, ops[1], ops[2]), 8)
            return None
        if mnem in ("stfd", "stxsd"):
            self.store(path, insn, self.displaced(path, ops[1]), self.fp(path, freg(ops[0])), 8)
            return None
        if mnem in ("stfdx", "stxsdx"):
            self.store(path, insn, self.indexed(path, ops[1], ops[2]), self.fp(path, freg(ops[0])), 8)
            return None
        if mnem in ("mffprd", "mfvsrd"):
            path.gp[greg(ops[0])] = self.fbits(path, ops[1])
            return None
        if mnem in ("mffprwz", "mfvsrwz"):
            path.gp[greg(ops[0])] = bv.zx(64, bv.ext(self.fbits(path, ops[1]), 0, 32))
            return None
        if mnem in ("mtfprd", "mtvsrd"):
            path.fp[freg(ops[0])] = self.to_fp(self.int_of(self.gp(path, greg(ops[1])), 64))
            return None
        if any(freg(o) for o in ops):
            raise self.not_modelled(insn)
        self.integer(path, insn)
        return None

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("std", "stw", "stdu", "stwu", "sth", "stb"):
            a = self.displaced(path, ops[1])
            size = {"d": 8, "w": 4, "h": 2, "b": 1}[mnem[2]]
            v = self.gp(path, greg(ops[0]))
            if a[0] == "stack":
                self.store(path, insn, a, v if is_sp(v) else self.int_of(v, 8 * size), size)
            if mnem.endswith("u"):
                m = self.DISPLACED.match(ops[1])
                path.gp[m.group(2)] = self.offset(self.gp(path, m.group(2)), int(m.group(1)))
            return
        d = greg(ops[0]) if ops else None
        if not d:
            raise self.not_modelled(insn)
        if mnem in ("ld", "lwz", "lwa", "lhz", "lbz"):
            size = {"ld": 8, "lwz": 4, "lwa": 4, "lhz": 2, "lbz": 1}[mnem]
            v = self.load(path, insn, self.displaced(path, ops[1]), size, into="gp")
            if not is_sp(v) and v.w < 64:
                v = bv.sx(64, v) if mnem == "lwa" else bv.zx(64, v)
            path.gp[d] = v
            return
        if mnem in ("addi", "addis"):
            src = self.r0_or(path, ops[1])
            n = int(ops[2], 0) << (16 if mnem == "addis" else 0)
            path.gp[d] = self.offset(src, n) if is_sp(src) or known(src) is not None else \
                self.int_op(insn, lambda x: bv.add(x, bv.c(64, n)), src)
            return
        if mnem == "mr":
            path.gp[d] = self.gp(path, greg(ops[1]))
            return
        srcs = [self.gp(path, greg(o)) for o in ops[1:] if greg(o)]
        if any(is_sp(s) for s in srcs):
            path.gp[d] = bv.atom(64, ("at", insn.addr))
            return
        imms = [int(o, 0) for o in ops[1:] if re.match(r"^-?(0x[0-9a-f]+|\d+)$", o)]
        v = self.integer_result(insn, mnem, srcs, imms)
        if v is None:
            raise self.not_modelled(insn)
        path.gp[d] = v
        if mnem.endswith("."):
            self.set_cr(path, "cr0", v, bv.c(64, 0), signed=True)

    def integer_result(self, insn, mnem, srcs, imms):
        base = mnem.rstrip(".")
        k64 = (lambda n: bv.c(64, n))
        if base in ("li", "lis"):
            return k64(imms[0] << (16 if base == "lis" else 0))
        binary = {"and": bv.and_, "or": bv.or_, "xor": bv.xor, "andc": lambda a, b: bv.and_(a, bv.not_(b)),
                  "orc": lambda a, b: bv.or_(a, bv.not_(b)), "nor": lambda a, b: bv.not_(bv.or_(a, b)),
                  "add": bv.add, "subf": lambda a, b: bv.sub(b, a), "mulld": bv.mul}
        if base in binary and len(srcs) == 2:
            return self.int_op(insn, binary[base], *srcs)
        logic_imm = {"ori": (bv.or_, 0), "oris": (bv.or_, 16), "xori": (bv.xor, 0), "xoris": (bv.xor, 16),
                     "andi": (bv.and_, 0), "andis": (bv.and_, 16)}
        if base in logic_imm:
            f, sh = logic_imm[base]
            k = k64((imms[0] & 0xFFFF) << sh)
            return self.int_op(insn, lambda a: f(a, k), srcs[0])
        if base == "neg":
            return self.int_op(insn, bv.neg, srcs[0])
        if base in ("extsw", "extsh", "extsb"):
            n = {"extsw": 32, "extsh": 16, "extsb": 8}[base]
            return self.int_op(insn, lambda a: bv.sx(64, bv.ext(a, 0, n)), srcs[0])
        if base in ("sldi", "srdi", "sradi"):
            op = {"sldi": "shl", "srdi": "lshr", "sradi": "ashr"}[base]
            return self.int_op(insn, lambda a: bv.shift(op, a, bv.c(8, imms[0])), srcs[0])
        if base in ("slwi", "srwi", "srawi"):
            op = {"slwi": "shl", "srwi": "lshr", "srawi": "ashr"}[base]

            def word(a):
                r = bv.shift(op, bv.ext(a, 0, 32), bv.c(8, imms[0]))
                return bv.sx(64, r) if base == "srawi" else bv.zx(64, r)
            return self.int_op(insn, word, srcs[0])
        if base in ("rldicl", "rldicr", "rlwinm", "rotldi", "clrldi", "clrrdi"):
            return self.int_op(insn, lambda a: self.rotate(base, a, imms), srcs[0])
        if base == "isel":
            raise self.not_modelled(insn)
        if not any(s.vars or s.taint for s in srcs):
            return bv.atom(64, ("at", insn.addr))  # control: an element count, an address
        return None

    def rotate(self, base, a, imms):
        """The rotate-and-mask instructions, IBM's bit numbering (bit 0 the
        most significant)."""
        def rotl(x, n, w=64):
            n %= w
            return x if n == 0 else bv.or_(bv.shl(x, n), bv.lshr(x, w - n))

        def mask(mb, me, w=64):
            # bits mb..me (big-endian numbering), wrapping
            out = 0
            i = mb
            while True:
                out |= 1 << (w - 1 - i)
                if i == me:
                    break
                i = (i + 1) % w
            return out
        if base == "rldicl":
            sh, mb = imms
            return bv.and_(rotl(a, sh), bv.c(64, mask(mb, 63)))
        if base == "rldicr":
            sh, me = imms
            return bv.and_(rotl(a, sh), bv.c(64, mask(0, me)))
        if base == "rotldi":
            return rotl(a, imms[0])
        if base == "clrldi":
            return bv.and_(a, bv.c(64, mask(imms[0], 63)))
        if base == "clrrdi":
            return bv.and_(a, bv.c(64, mask(0, 63 - imms[0])))
        sh, mb, me = imms  # rlwinm: on the low word, rotated, masked
        w = bv.ext(a, 0, 32)
        return bv.zx(64, bv.and_(rotl(w, sh, 32), bv.c(32, mask(mb, me, 32))))
