# SPDX-License-Identifier: MIT
"""x86-64 in objdump's AT&T syntax (sources first, destination last):
SSE2 and AVX scalar code, AVX2 and AVX-512 vectors, the SysV calling
convention."""
import functools
import re

from expressions import bits, const, is_bits, select
from machine import GP_KINDS, CheckError, Machine, WordStack

VEC = re.compile(r"^%([xyz])mm(\d+)$")
KREG = re.compile(r"^%k([0-7])$")
MEM = re.compile(r"^(?:%(\w+):)?(-?0x[0-9a-f]+|-?\d+)?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\)$")
WIDTH = {"x": 16, "y": 32, "z": 64}
# Where a path keeps the value of a mask register set from a known
# integer (kmov from an immediate), beside the general registers.
KNOWN_MASK = "known mask "


GPR64 = {}
for r in ("ax", "bx", "cx", "dx"):
    for n in ("r%s" % r, "e%s" % r, r, r[0] + "l", r[0] + "h"):
        GPR64[n] = "r" + r
for r in ("si", "di", "bp", "sp"):
    for n in ("r%s" % r, "e%s" % r, r, r + "l"):
        GPR64[n] = "r" + r
for i in range(8, 16):
    for s in ("", "d", "w", "b"):
        GPR64["r%d%s" % (i, s)] = "r%d" % i

ARITH = re.compile(r"^v?(add|sub|mul)([sp]d)$")
FMA = re.compile(r"^v(fn?m(?:add|sub))(132|213|231)([sp]d)$")
LOGIC = re.compile(r"^v?p?(and|andn|or|xor)(p[sd]|d|q)?$")
COMPARE = re.compile(r"^v?(pcmp(?:gt|eq|n?le|n?lt|u?n?eq|nle|nlt)?u?[bwdq]|cmp[a-z]*p[sd]|ptestn?m[bwdq])$")
MOVE = re.compile(r"^v?(mov(?:apd|upd|aps|ups|dqa|dqu|dqa32|dqa64|dqu8|dqu16|dqu32|dqu64|sd|q|d|ntpd|ntps|ntdq|lpd|hpd))$")
# Instructions that move lanes of one vector, or combine vectors lane by
# lane without arithmetic (the split terms' word shuffles and masks).
SHUFFLE = re.compile(r"^v?(shufp[sd]|permilp[sd]|perm[pq]d|permq|perm2[fi]128|pshufd|punpck[lh](bw|wd|dq|qdq)|"
                     r"unpck[lh]p[sd]|insert[fi](128|32x4|64x2|64x4)|extract[fi](128|32x4|64x2|64x4)|"
                     r"palignr|psllq|psrlq|psrld|pslld|psrad|psraq|psllw|psrlw|psrldq|pslldq|padd[bwdq]|psub[bwdq]|"
                     r"pternlog[dq]|pblendvb|blendvp[sd]|pblendm[bwdq]|blendmp[sd]|pblendd|blendp[sd]|"
                     r"broadcast(?:sd|ss|f128|i128)|pbroadcast[bwdq]|movddup|pmov[sz]x[a-z]+)$")
JUMP = re.compile(r"^j[a-z]+$")
COMPARE_FLAGS = re.compile(r"^(cmp|test)[bwlq]?$")
NO_EFFECT = re.compile(r"^(nop[a-z]*|endbr64|data16|cs|vzeroupper|prefetch[a-z0-9]*|sfence|lfence|mfence)$")
KEEPS_FLAGS = re.compile(r"^(mov[a-z]*|lea|push|pop|set[a-z]+|cmov[a-z]+|xchg|bswap)$")
FLAGS_ONLY = re.compile(r"^v?p?test(p[sd])?$|^v?comisd$|^v?ucomisd$")
TO_INTEGER = re.compile(r"^v?movmskp[sd]$|^v?pmovmskb$|^kmov[bwdq]$|^kortest[bwdq]$|^ktest[bwdq]$|"
                        r"^k(and|andn|or|xnor|xor|not|add|shiftr|shiftl|unpck)[a-z]*$")
INTEGER_VECTOR = re.compile(r"^v?p(max|min|abs|sign|mul|sra|srl|sll|shufb|ack|avg|sad|madd|or|and|xor|lzcnt|rol|ror|"
                            r"unpck|alignr|insr|extr|mov)[a-z0-9]*$")
LANE_MOVE = re.compile(r"^(extract[fi](128|64x2|64x4)|insert[fi](128|64x2|64x4)|perm(pd|q|2f128|ilpd)|movddup|"
                       r"unpck[lh]pd|shufpd)$")


@functools.lru_cache(maxsize=None)
def mask_element_size(mnem):
    """The bytes of a destination element that one bit of an AVX-512 mask
    governs, read from the mnemonic; one byte where it does not say (never
    fewer lanes than the instruction has)."""
    m = re.search(r"punpck[lh](bw|wd|dq|qdq)$", mnem)
    if m:
        return {"bw": 1, "wd": 2, "dq": 4, "qdq": 8}[m.group(1)]
    for pattern, size in ((r"2u?dq$", 4), (r"(pd|sd|q|64)$", 8), (r"(ps|ss|d|32)$", 4), (r"(w|16)$", 2)):
        if re.search(pattern, mnem):
            return size
    return 1


@functools.lru_cache(maxsize=None)
def memory_operand(op):
    """A memory operand's parts: segment, displacement, base, index,
    scale; or None."""
    m = MEM.match(op.split("{")[0])
    return m.groups() if m else None


@functools.lru_cache(maxsize=None)
def vreg(op):
    m = VEC.match(op)
    return ("v" + m.group(2), WIDTH[m.group(1)]) if m else None


@functools.lru_cache(maxsize=None)
def kreg(op):
    m = KREG.match(op)
    return "k" + m.group(1) if m else None


@functools.lru_cache(maxsize=None)
def strip_mask(op):
    """An AVX-512 operand's mask: (operand, k register or None, zeroing)."""
    m = re.match(r"^(.*?)\{(%k[1-7])\}(\{z\})?$", op)
    if m:
        return m.group(1), "k" + m.group(2)[2:], bool(m.group(3))
    return op, None, False


class X86(WordStack, Machine):
    name = "x86-64"
    word = 8
    stack_register = "rsp"
    gp_args = ("rdi", "rsi", "rdx")
    call_pushes = 8
    fp_return = "v0"
    fp_args = ("v0", "v1", "v2")
    call_preserved = ()

    def jump_targets(self, insn):
        if JUMP.match(insn.mnem) and insn.ops and re.match(r"^[0-9a-f]+", insn.ops[0]):
            return [int(insn.ops[0].split()[0], 16)]
        return []

    def address(self, path, insn, op):
        """A memory operand: ("constant", addr), ("stack", key) or
        ("memory", key)."""
        parts = memory_operand(op)
        if not parts:
            raise CheckError("%x %s: cannot read the operand %s" % (insn.addr, insn.text, op))
        seg, disp, base, index, scale = parts
        disp = int(disp, 0) if disp else 0
        if base == "%rip":
            cm = re.search(r"([0-9a-f]+)\s*<", insn.comment or "")
            if not cm:
                raise CheckError("%x %s: a %%rip operand without its address" % (insn.addr, insn.text))
            return ("constant", int(cm.group(1), 16))
        b = self.gp(path, GPR64[base[1:]]) if base else ("known", 0)
        i = self.gp(path, GPR64[index[1:]]) if index else ("known", 0)
        s = int(scale) if scale else 1
        for v in (b, i):
            if v[0] == "undefined" or (v[0] == "copy" and v[1][0] == "undefined"):
                # Memory at an address nothing here computed (a word of a
                # frame that is gone, say): not a load of the arrays.
                raise CheckError("%x %s: an address from an undefined value (%s)" % (insn.addr, insn.text, v[-1]))
        if b[0] == "sp" and i[0] == "known":
            return ("stack", self.stack_key(b, disp + i[1] * s))
        if b[0] == "known" and i[0] == "known":
            return ("constant", b[1] + i[1] * s + disp)
        return ("memory", "%s+%s*%d%+d" % (self.value_id(b), self.value_id(i), s, disp))

    def source(self, path, insn, op, size):
        """The value of a source operand of `size` bytes."""
        op, _, _ = strip_mask(op)
        bcast = re.search(r"\{1to(\d+)\}$", op)
        if bcast:
            op = op[:bcast.start()]
            size = 8
        v = vreg(op)
        if v:
            return self.fp(path, v[0])
        k = kreg(op)
        if k:
            return path.fp.get(k, ("mask",))
        if op.startswith("$"):
            return ("known", int(op[1:], 0))
        if op.startswith("%"):
            return self.gp(path, GPR64[op[1:]])
        return self.load(path, insn, self.address(path, insn, op), size)

    def gp_source(self, path, insn, op, size):
        """A source operand read into a general register: a constant from
        a read-only section, an integer not known here from other memory
        outside the frame (the GOT, say)."""
        if not op.startswith(("%", "$")):
            a = self.address(path, insn, op)
            if a[0] == "constant":
                data = self.lib.constant_at(a[1], size)
                return ("known", int.from_bytes(data, "little")) if data is not None else ("int", insn.addr, ())
            if a[0] != "stack":
                return ("int", insn.addr, ())
        return self.source(path, insn, op, size)

    def write(self, path, insn, op, value, width):
        """The destination operand op takes value (merged or zeroed under
        an AVX-512 mask)."""
        op, k, zeroing = strip_mask(op)
        v = vreg(op)
        if v:
            if value[0] in GP_KINDS:
                value = self.to_fp(value)
            if k and not self.mask_sets_every_lane(path, insn, k, v[1]):
                old = const(0.0) if zeroing else self.fp(path, v[0])
                value = self.merge(value, old)
            path.fp[v[0]] = value
            return
        kr = kreg(op)
        if kr:
            path.fp[kr] = ("mask",)
            path.gp.pop(KNOWN_MASK + kr, None)
            return
        if op.startswith("%"):
            path.gp[GPR64[op[1:]]] = value if value[0] in GP_KINDS else self.to_gp(value)
            return
        a = self.address(path, insn, op)
        if a[0] != "stack" and value[0] in GP_KINDS:
            return  # an integer stored outside the frame: no result of the kernel
        self.store(path, insn, a, value, width)

    @staticmethod
    def mask_sets_every_lane(path, insn, k, width):
        """Whether mask register k is known to select every lane of a
        `width`-byte destination of insn (at -O0 g++ writes an unmasked
        intrinsic as a masked one, merging into an undefined vector under
        an all-ones mask built from an immediate)."""
        known = path.gp.get(KNOWN_MASK + k)
        if known is None:
            return False
        lanes = width // mask_element_size(insn.mnem)
        return known & ((1 << lanes) - 1) == (1 << lanes) - 1

    def merge(self, new, old):
        """Lanes from new where the mask is set, from old elsewhere."""
        new, old = (self.to_fp(v) if v[0] in GP_KINDS else v for v in (new, old))
        if is_bits(new) or is_bits(old) or new[0] == "vconst" or old[0] == "vconst":
            return bits(new, old)
        return select(new, old)

    def width_of(self, ops):
        for o in ops:
            v = vreg(strip_mask(o)[0])
            if v:
                return v[1]
        return 16

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("ret", "retq"):
            return ("ret",)
        if JUMP.match(mnem):
            target = ops[0].split()[0]
            if target.startswith("*"):
                raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
            if mnem == "jmp":
                return ("jump", int(target, 16))
            return ("branch", int(target, 16), self.condition(path.flags, mnem[1:]))
        if mnem in ("call", "callq"):
            m = re.search(r"<([^>]+)>", ops[0]) if ops else None
            if not m:
                raise CheckError("%x %s: an indirect call" % (insn.addr, insn.text))
            return ("call", m.group(1).split("+")[0])
        vector = insn.__dict__.get("vector")
        if vector is None:
            vector = insn.vector = any(vreg(strip_mask(o)[0]) or kreg(strip_mask(o)[0]) for o in ops)
        if not vector:
            return self.integer(path, insn)
        return self.vector(path, insn)

    # ---- general registers ----
    def signed(self, n):
        """An offset in the frame, as the address arithmetic wraps it."""
        bits_ = 8 * self.word
        n &= (1 << bits_) - 1
        return n - (1 << bits_) if n >> (bits_ - 1) else n

    @staticmethod
    @functools.lru_cache(maxsize=None)
    def size_of(op):
        """The width in bits of a general register operand."""
        r = op[1:]
        if re.match(r"^r\d+d$|^e", r):
            return 32
        if re.match(r"^r\d+w$|^[abcd]x$|^[sd]i$|^[sb]p$", r):
            return 16
        if re.match(r"^r\d+b$|^[abcd][lh]$|^[sd]il$|^[sb]pl$", r):
            return 8
        return 64

    @staticmethod
    def condition(flags, cc):
        """Whether condition cc holds on flags, or None if not known."""
        if flags is None:
            return None
        kind, a, b, n = flags
        mask = (1 << n) - 1
        signed = lambda v: (v & mask) - (1 << n) if v & (1 << (n - 1)) else v & mask  # noqa: E731
        if kind == "sub":
            r = (a - b) & mask
            cf = (a & mask) < (b & mask)
            of = not -(1 << (n - 1)) <= signed(a) - signed(b) < (1 << (n - 1))
        elif kind == "and":
            r, cf, of = a & b & mask, False, False
        else:  # the result alone: ZF and SF
            r, cf, of = a & mask, None, None
        zf, sf = r == 0, bool(r & (1 << (n - 1)))
        table = {"e": zf, "z": zf, "ne": not zf, "nz": not zf, "s": sf, "ns": not sf}
        if cf is not None:
            table.update({"b": cf, "c": cf, "nae": cf, "ae": not cf, "nb": not cf, "nc": not cf,
                          "be": cf or zf, "na": cf or zf, "a": not (cf or zf), "nbe": not (cf or zf),
                          "l": sf != of, "nge": sf != of, "ge": sf == of, "nl": sf == of,
                          "le": zf or sf != of, "ng": zf or sf != of, "g": not zf and sf == of,
                          "nle": not zf and sf == of})
        return table.get(cc)

    def known_result(self, mnem, srcs, n):
        """The result of an integer instruction on known operands (AT&T:
        the destination's old value last), or None."""
        if not all(v[0] == "known" for v in srcs):
            return None
        vals = [v[1] for v in srcs]
        mask = (1 << n) - 1
        d = vals[-1]
        s = vals[0]
        ops = {"add": lambda: d + s, "sub": lambda: d - s, "and": lambda: d & s, "or": lambda: d | s,
               "xor": lambda: d ^ s, "shl": lambda: d << (s & 63), "shr": lambda: (d & mask) >> (s & 63),
               "imul": lambda: d * s, "inc": lambda: d + 1, "dec": lambda: d - 1, "neg": lambda: -d,
               "not": lambda: ~d}
        f = ops.get(re.sub(r"[bwlq]$", "", mnem) if mnem not in ops else mnem)
        if f is None or (mnem in ("shl", "shr") and len(vals) == 1):
            return None
        return f() & mask

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if COMPARE_FLAGS.match(mnem):
            a, b = (self.gp_source(path, insn, o, 8) for o in ops)
            n = self.size_of(ops[-1]) if ops[-1].startswith("%") else 64
            known = a[0] == "known" and b[0] == "known"
            path.flags = ("sub" if mnem.startswith("cmp") else "and", b[1], a[1], n) if known else None
            return None
        if NO_EFFECT.match(mnem):
            return None
        if not KEEPS_FLAGS.match(mnem):
            path.flags = None  # set by the instruction, from what follows if known
        w = self.word
        if mnem in ("push", "pushl"):
            v = self.source(path, insn, ops[0], w)
            sp = self.gp(path, "rsp")
            sp = (sp[0], sp[1], sp[2] - w) if sp[0] == "sp" else sp
            path.gp["rsp"] = sp
            if sp[0] == "sp":
                self.store(path, insn, ("stack", self.stack_key(sp, 0)), v, w)
            return None
        if mnem == "leave":  # mov %rbp,%rsp; pop %rbp
            path.gp["rsp"] = self.gp(path, "rbp")
            mnem, ops = "pop", ["%rbp"]
        if mnem == "pop":
            sp = self.gp(path, "rsp")
            if sp[0] == "sp":
                path.gp[GPR64[ops[0][1:]]] = self.load(path, insn, ("stack", self.stack_key(sp, 0)), w)
                path.gp["rsp"] = (sp[0], sp[1], sp[2] + w)
            return None
        if not ops:
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        dst = ops[-1]
        if mnem == "xchg" and all(o.startswith("%") for o in ops):
            a, b = (self.gp(path, GPR64[o[1:]]) for o in ops)
            path.gp[GPR64[ops[0][1:]]], path.gp[GPR64[ops[1][1:]]] = b, a
            return None
        if mnem in ("mov", "movabs", "movl", "movq") and len(ops) == 2:
            src = ops[0]
            size = self.size_of(src) // 8 if src.startswith("%") else \
                self.size_of(dst) // 8 if dst.startswith("%") else {"movl": 4, "movq": 8}.get(mnem, 8)
            value = self.gp_source(path, insn, src, size) if dst.startswith("%") else self.source(path, insn, src, size)
            self.write(path, insn, dst, value, size)
            return None
        if mnem == "lea":
            a = self.address(path, insn, ops[0])
            if a[0] == "stack":
                self.write(path, insn, dst, ("sp", a[1][0], a[1][1]), 8)
            elif a[0] == "constant":
                self.write(path, insn, dst, ("known", a[1]), 8)
            else:
                m = MEM.match(ops[0])
                inputs = [self.gp(path, GPR64[r[1:]]) for r in m.groups()[2:4] if r]
                self.write(path, insn, dst, self.int_value(insn.addr, *inputs), 8)
            return None
        if mnem in ("xor", "sub") and len(ops) == 2 and ops[0] == ops[1] and ops[0].startswith("%"):
            self.write(path, insn, dst, ("known", 0), 8)
            return None
        srcs = [self.gp_source(path, insn, o, 8) for o in ops]
        if mnem in ("add", "sub") and ops[0].startswith("$") and srcs[1][0] == "sp":
            d = srcs[0][1] if mnem == "add" else -srcs[0][1]
            v = srcs[1]
            self.write(path, insn, dst, (v[0], v[1], self.signed(v[2] + d)), 8)
            return None
        if mnem == "and" and dst == "%rsp":
            self.new_frame_base(path, "aligned@%x" % insn.addr)
            return None
        if mnem in ("add", "sub") and len(srcs) == 2 and {v[0] for v in srcs} == {"sp", "known"} and \
                (mnem == "add" or srcs[1][0] == "sp"):
            # An address in the frame, moved by a known amount.
            sp, n = (srcs[0], srcs[1][1]) if srcs[0][0] == "sp" else (srcs[1], srcs[0][1])
            self.write(path, insn, dst, ("sp", sp[1], self.signed(sp[2] + (n if mnem == "add" else -n))), 8)
            return None
        if dst.startswith("%"):
            n = self.size_of(dst)
            r = self.known_result(mnem, srcs, n)
            if r is not None:
                self.write(path, insn, dst, ("known", r), 8)
                path.flags = ("res", r, 0, n)
                return None
        if dst.startswith("%") or len(ops) == 1:
            # Any other integer instruction: its result is a new integer.
            target = dst if dst.startswith("%") else None
            if target:
                self.write(path, insn, target, self.int_value(insn.addr, *srcs), 8)
            return None
        # An integer stored to memory: to the stack frame, kept; elsewhere
        # nothing the kernel's value depends on.
        a = self.address(path, insn, dst)
        if a[0] == "stack":
            self.store(path, insn, a, self.int_value(insn.addr, *srcs), self.word)
        return None

    # ---- vector and floating-point registers ----
    def vector(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        width = self.width_of(ops)
        zero = const(0.0)
        m = ARITH.match(mnem)
        if m:
            kind = m.group(1)
            if mnem.startswith("v"):
                src2, src1 = ops[0], ops[1]
            else:
                src2, src1 = ops[0], ops[1]
            a = self.source(path, insn, src1, 8)
            b = self.source(path, insn, src2, 8)
            self.write(path, insn, ops[-1], self.arith(path, insn, kind, a, b), width)
            return None
        m = FMA.match(mnem)
        if m:
            form, order, _ = m.groups()
            s3, s2, s1 = ops  # AT&T: the Intel operands in reverse
            d = strip_mask(s1)[0]
            v1, v2, v3 = self.source(path, insn, d, 8), self.source(path, insn, s2, 8), self.source(path, insn, s3, 8)
            a, b, c = {"132": (v1, v3, v2), "213": (v2, v1, v3), "231": (v2, v3, v1)}[order]
            kind = {"fmadd": "fma", "fmsub": "fms", "fnmadd": "fnma", "fnmsub": "fnms"}[form]
            self.write(path, insn, s1, self.arith(path, insn, kind, a, b, c), width)
            return None
        if mnem in ("vcvttsd2si", "cvttsd2si"):
            node = self.arith(path, insn, "truncate", self.source(path, insn, ops[0], 8))
            self.write(path, insn, ops[-1], self.int_value(insn.addr, node), 8)
            return None
        if mnem in ("vcvtsi2sd", "cvtsi2sd", "vcvtsi2sdl", "vcvtsi2sdq", "cvtsi2sdl", "cvtsi2sdq"):
            # An integer the code built from immediates, as a double (clang
            # makes its zeros so).
            v = self.source(path, insn, ops[0], 8)
            if v[0] != "known":
                raise CheckError("%x %s: a conversion of a computed integer" % (insn.addr, insn.text))
            n = v[1] & 0xFFFFFFFF if "q" not in mnem[-1:] and ops[0].startswith("%e") else v[1]
            n = n - (1 << 32) if n >= 1 << 31 and ops[0].startswith("%e") else n
            self.write(path, insn, ops[-1], const(float(n)), 16)
            return None
        if mnem in ("vzeroupper", "vzeroall"):
            return None
        m = LOGIC.match(mnem)
        if m and len(ops) in (2, 3):
            op = m.group(1)
            srcs = [strip_mask(o)[0] for o in ops[:-1]]
            if len(ops) == 2:
                srcs = [ops[0], ops[1]]
            # Intel order: first, second (AT&T lists them reversed).
            first, second = srcs[-1], srcs[0]
            if op == "xor" and first == second:
                value = zero
            else:
                a = self.source(path, insn, first, width)
                b = self.source(path, insn, second, width)
                # One value with itself: zero too (unoptimised code reads
                # the operands from two copies of one vector).  Not two
                # masks or two values built from bits: those stand for any
                # such value, and two of them may differ.
                same = a == b and a[0] not in ("mask", "bits", "undefined", "int")
                value = zero if op == "xor" and same else self.logic("andn_a" if op == "andn" else op, a, b)
            self.write(path, insn, ops[-1], value, width)
            return None
        if COMPARE.match(mnem):
            for o in ops[:-1]:
                if not o.startswith("$"):
                    self.source(path, insn, o, width)  # a memory operand must be readable
            self.write(path, insn, ops[-1], ("mask",), width)
            return None
        if mnem in ("vmaskmovpd", "vmaskmovps"):
            src, mask, dst = ops
            if vreg(dst):
                # Lanes left out of the mask load as 0.
                path.fp[vreg(dst)[0]] = select(self.source(path, insn, src, width), zero)
            else:
                self.store(path, insn, self.address(path, insn, dst), self.source(path, insn, src, width), width)
            return None
        m = MOVE.match(mnem)
        if m:
            return self.move(path, insn, m.group(1)[3:], width)
        if FLAGS_ONLY.match(mnem):
            for o in ops:
                self.source(path, insn, o, width)  # flags only
            return None
        if TO_INTEGER.match(mnem):
            dst = ops[-1]
            if mnem.startswith("kortest") or mnem.startswith("ktest"):
                return None
            if dst.startswith("%") and not vreg(dst) and not kreg(dst):
                self.write(path, insn, dst, self.int_value(insn.addr, *[self.source(path, insn, o, width) for o in ops[:-1]]), 8)
            else:
                self.write(path, insn, dst, ("mask",), width)
                kr = kreg(dst)
                if kr and mnem.startswith("kmov") and not kreg(ops[0]):
                    v = self.source(path, insn, ops[0], 8)
                    if v[0] == "known":
                        path.gp[KNOWN_MASK + kr] = v[1] & ((1 << {"b": 8, "w": 16, "d": 32, "q": 64}[mnem[4]]) - 1)
            return None
        m = SHUFFLE.match(mnem)
        if m:
            return self.shuffle(path, insn, m.group(1), width)
        if INTEGER_VECTOR.match(mnem):
            # Any other integer operation on vector registers: bits.
            values = [self.source(path, insn, o, width) for o in ops[:-1] if not o.startswith("$")]
            self.write(path, insn, ops[-1], self.rearranged(*values), width)
            return None
        raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))

    def move(self, path, insn, kind, width):
        ops = insn.ops
        src, dst = ops[0], ops[-1]
        dvec = vreg(strip_mask(dst)[0])
        svec = vreg(strip_mask(src)[0])
        size = {"sd": 8, "q": 8, "d": 4, "lpd": 8, "hpd": 8}.get(kind, svec[1] if svec else (dvec[1] if dvec else 16))
        if kind == "hpd" and svec:
            value = self.fp(path, svec[0])  # the upper lane, stored
        elif kind == "sd" and len(ops) == 3:
            value = self.source(path, insn, ops[0], 8)  # the low lane from the first source
        else:
            value = self.source(path, insn, src, size)
            if kind in ("q", "d") and value[0] in GP_KINDS and dvec:
                value = self.to_fp(value, size) if kind == "q" else self.narrow_int(value)
            elif kind == "d" and svec and not dvec:
                value = self.int_value(insn.addr, value)  # the low 32 bits
        if dvec or kreg(strip_mask(dst)[0]) or strip_mask(dst)[0].startswith("%"):
            self.write(path, insn, dst, value, width)
        else:
            self.write(path, insn, dst, value, size)
        return None

    def narrow_int(self, v):
        """A 32-bit general register moved into lane 0 of a vector."""
        if v[0] == "known":
            return self.const_bits(v[1] & 0xFFFFFFFF, 4)
        return bits(self.to_fp(v))

    def broadcast(self, value, elem):
        """value's low `elem` bytes in every lane."""
        if value[0] == "const" and elem == 8:
            return value
        if value[0] in ("const", "vconst"):
            data = bytes.fromhex(value[1]) if value[0] == "vconst" else self.const_bits_of(value)
            return self.const_bytes(data[:elem] * (64 // elem))
        if is_bits(value) or elem != 8:
            return bits(value)
        return value

    def const_bits_of(self, c):
        return c[1].to_bytes(8, "little" if self.endian == "<" else "big")

    def shuffle(self, path, insn, kind, width):
        ops = insn.ops
        dst = ops[-1]
        srcs = [o for o in ops[:-1] if not o.startswith("$")]
        if kind.startswith("extract") and not vreg(strip_mask(dst)[0]):
            # An extracted half or quarter of a vector, stored.
            v = self.source(path, insn, srcs[0], width)
            self.store(path, insn, self.address(path, insn, dst), v, 16)
            return None
        elem = {"broadcastsd": 8, "broadcastss": 4, "pbroadcastb": 1, "pbroadcastw": 2, "pbroadcastd": 4,
                "pbroadcastq": 8, "movddup": 8}.get(kind)
        if elem:
            v = self.source(path, insn, srcs[0], elem)
            if v[0] in GP_KINDS:  # from a general register
                v = self.narrow_int(v) if elem <= 4 else self.to_fp(v)
            self.write(path, insn, dst, self.broadcast(v, elem), width)
            return None
        if kind in ("broadcastf128", "broadcasti128"):
            self.write(path, insn, dst, self.source(path, insn, srcs[0], 16), width)
            return None
        values = [self.source(path, insn, s, width) for s in srcs]
        if kind.startswith("pternlog"):
            values.append(self.fp(path, vreg(strip_mask(dst)[0])[0]))
        if kind.startswith(("pblendm", "blendm")):
            # vpblendmd src2, src1, dst{k}: src2 where k is set, src1 elsewhere.
            _, k, _ = strip_mask(dst)
            self.write(path, insn, strip_mask(dst)[0], self.merge(values[0], values[1]), width)
            return None
        if kind in ("pblendvb", "blendvpd", "blendvps"):
            mask, a, b = values  # AT&T: mask, src2, src1
            self.write(path, insn, dst, self.merge(a, b) if mask[0] == "mask" else bits(mask, a, b), width)
            return None
        # Moving whole 64-bit lanes of one floating-point value keeps their
        # values: the halves of a result, stored one by one.
        values = [self.to_fp(v) if v[0] in GP_KINDS else v for v in values]
        if LANE_MOVE.match(kind) and len(set(values)) == 1 and not is_bits(values[0]):
            self.write(path, insn, dst, values[0], width)
            return None
        self.write(path, insn, dst, self.rearranged(*values), width)
        return None


class X86_32(X86):
    """32-bit x86 (i386, built with SSE2 arithmetic): the same instructions,
    the System V i386 calling convention (arguments on the stack, a double
    returned in the x87 register st(0)), position-independent code through
    __x86.get_pc_thunk, a stack frame of 4-byte words."""

    name = "i386"
    word = 4
    gp_args = ()
    call_pushes = 4
    fp_return = "st0"

    def entry(self, path):
        # x and y on the stack, above the return address.
        self.entry_array(path)
        for off, v in ((4, ("x",)), (12, ("y",))):
            self.store(path, None, ("stack", ("entry", off)), v, 8)

    def padding(self, insn):
        # lea 0x0(%esi,%eiz,1),%esi and the like: multi-byte nops.
        return super().padding(insn) or (insn.mnem == "lea" and re.match(r"^0x0\(%(\w+)(,%eiz,1)?\)$", insn.ops[0])
                                         and insn.ops[0].split("(%")[1].split(",")[0].rstrip(")") == insn.ops[1][1:])

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("call", "calll"):
            m = re.search(r"<__x86\.get_pc_thunk\.(\w\w)>", ops[0]) if ops else None
            if m:  # the register gets the address after the call
                body = self.lib.function(self.current)
                following = next(i.addr for i in body if i.addr > insn.addr)
                path.gp[GPR64["e" + m.group(1)]] = ("known", following)
                return None
        if mnem in ("fldl", "fld1", "fldz", "fstpl", "fstl", "fstp"):
            if mnem == "fld1":
                path.fp["st0"] = const(1.0)
            elif mnem == "fldz":
                path.fp["st0"] = const(0.0)
            elif mnem == "fldl":
                path.fp["st0"] = self.load(path, insn, self.address(path, insn, ops[0]), 8)
            elif mnem == "fstp" and ops == ["%st(0)"]:
                path.fp["st0"] = ("undefined", "st0")
            else:
                self.store(path, insn, self.address(path, insn, ops[0]), self.fp(path, "st0"), 8)
                if mnem == "fstpl":
                    path.fp["st0"] = ("undefined", "st0")
            return None
        return super().step(path, insn)

    def run(self, name, path, follow=(), merge=False):
        self.current = name
        return super().run(name, path, follow, merge)

    def call(self, path, insn, target):
        """The software fma takes its three doubles on the stack and returns
        in st(0); every xmm register is lost."""
        name = target.split("@")[0]
        if name in ("__kcos_fma", "__kcos_fms"):
            sp = self.gp(path, "rsp")
            a, b, c = (self.load(path, insn, ("stack", self.stack_key(sp, 8 * k)), 8) for k in range(3))
            path.add_call("%x %s" % (insn.addr, insn.text))
            node = self.arith(path, insn, "fma" if name == "__kcos_fma" else "fms", a, b, c)
            self.clobber_calls(path, ())
            path.fp["st0"] = node
            return
        super().call(path, insn, target)
