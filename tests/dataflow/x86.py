# SPDX-License-Identifier: MIT
"""x86-64 in objdump's AT&T syntax (sources first, destination last):
SSE2 and AVX scalar code, AVX2 and AVX-512 vectors, the SysV calling
convention.  Integer and vector-integer instructions on values built from
the inputs are followed bit for bit (lane by lane, AVX-512 masks
included); the condition flags they set are kept as conditions on the
inputs."""
import functools
import re

import bitvec as bv
import vectors as vx
from bitvec import BV
from expressions import Node, const
from machine import CheckError, Machine, is_sp, known

VEC = re.compile(r"^%([xyz])mm(\d+)$")
KREG = re.compile(r"^%k([0-7])$")
MEM = re.compile(r"^(?:%(\w+):)?(-?0x[0-9a-f]+|-?\d+)?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\)$")
WIDTH = {"x": 16, "y": 32, "z": 64}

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
JUMP = re.compile(r"^j[a-z]+$")
CMOV = re.compile(r"^cmov([a-z]+?)[wlq]?$")
SETCC = re.compile(r"^set([a-z]+)$")
NO_EFFECT = re.compile(r"^(nop[a-z]*|endbr64|data16|cs|vzeroupper|vzeroall|prefetch[a-z0-9]*|sfence|lfence|mfence)$")
KEEPS_FLAGS = re.compile(r"^(mov[a-z]*|lea[lq]?|push[lq]?|pop[lq]?|set[a-z]+|cmov[a-z]+|xchg|bswap|not[bwlq]?|"
                         r"cltq|cltd|cqto|cwtl|leave|bzhi|shlx|shrx|sarx|andn|kmov[bwdq])$")
# Integer compares of AVX-512 into a mask register, by predicate.
VPCMP = re.compile(r"^vpcmp(eq|lt|le|neq|nlt|nle|gt|ge)?(u)?([bwdq])$")
# Compares of AVX2 into a vector of lane masks.
PCMP = re.compile(r"^v?pcmp(gt|eq)([bwdq])$")
K_OP = re.compile(r"^k(and|andn|or|xor|xnor|not|add|shiftr|shiftl)([bwdq])$")
MOVE = re.compile(r"^v?(movapd|movupd|movaps|movups|movdqa|movdqu|movdqa32|movdqa64|movdqu8|movdqu16|movdqu32|"
                  r"movdqu64|movntpd|movntps|movntdq)$")
LOGIC = re.compile(r"^v?p?(and|andn|or|xor)(p[sd]|d|q)?$")
SIZES = {"b": 8, "w": 16, "d": 32, "q": 64}
# The vector instructions by kind: the first pattern a mnemonic matches
# names the method that reads it.
VECTOR_HANDLERS = (
    (MOVE.pattern, "v_move"),
    (r"^v?mov(sd|q|d|lpd|hpd|ss|lps|hps)$", "v_move_scalar"),
    (r"^v?p?andn(d|q)?$", "v_logic"),
    (LOGIC.pattern, "v_logic"),
    (r"^v?pcmp(gt|eq)[bwdq]$", "v_compare"),
    (r"^vpcmp(eq|lt|le|neq|nlt|nle|gt|ge)?u?[bwdq]$", "v_compare_k"),
    (r"^vptestn?m[bwdq]$", "v_test_k"),
    (r"^v?ptest$", "v_ptest"),
    (r"^v?p(add|sub)[bwdq]$", "v_add"),
    (r"^v?p(sll|srl|sra)[wdq]$", "v_shift"),
    (r"^v?p(min|max)[su][bwdq]$", "v_minmax"),
    (r"^v?(shufps|permilps|pshufd|permilpd|shufpd|permq|permpd)$", "v_shuffle_imm"),
    (r"^v?(p?unpck[lh](bw|wd|dq|qdq)|unpck[lh]p[sd])$", "v_unpack"),
    (r"^v(insert|extract)[fi](128|32x4|64x2|64x4|32x8)$", "v_insert_extract"),
    (r"^v?(p?broadcast[bwdq]|broadcasts[sd]|movddup|broadcast[fi]128)$", "v_broadcast"),
    (r"^v?p?blendv(b|ps|pd)$", "v_blendv"),
    (r"^v(p?blendm[bwdq]|blendmp[sd])$", "v_blendm"),
    (r"^vpternlog[dq]$", "v_ternlog"),
    (r"^v?(movmskp[sd]|pmovmskb)$", "v_movmsk"),
    (K_OP.pattern, "v_kmask"),
    (r"^k(or)?test[bwdq]$|^kmov[bwdq]$", "v_kmask"),
    (r"^v?pinsr[dq]$", "v_insert_gp"),
    (r"^v?packssdw$", "v_packss"),
    (r"^vmaskmovp[sd]$", "v_maskmov"),
)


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


@functools.lru_cache(maxsize=None)
def source_operand(op):
    """A source operand without its mask, and the count of its broadcast
    ({1toN}) or 0."""
    op = strip_mask(op)[0]
    m = re.search(r"\{1to(\d+)\}$", op)
    return (op[:m.start()], int(m.group(1))) if m else (op, 0)


@functools.lru_cache(maxsize=None)
def register_names(op):
    """The registers an operand names (vector, mask and general; a memory
    operand's base and index)."""
    out = set()
    for m in re.finditer(r"%([xyz]mm|k)(\d+)|%(\w+)", op):
        if m.group(1):
            out.add(("k" if m.group(1) == "k" else "v") + m.group(2))
        elif m.group(3) in GPR64:
            out.add(GPR64[m.group(3)])
    return frozenset(out)


@functools.lru_cache(maxsize=None)
def gp_size(op):
    """The width in bits of a general register operand, and whether it is
    a high byte (ah, bh, ch, dh)."""
    r = op[1:]
    if re.match(r"^[abcd]h$", r):
        return 8, True
    if re.match(r"^r\d+d$|^e", r):
        return 32, False
    if re.match(r"^r\d+w$|^[abcd]x$|^[sd]i$|^[sb]p$", r):
        return 16, False
    if re.match(r"^r\d+b$|^[abcd]l$|^[sd]il$|^[sb]pl$", r):
        return 8, False
    return 64, False


def elem(values, esize, nbytes):
    return vx.elements(values, esize, nbytes)


def per_block(n_elems, per, f):
    """Indices of a lane-local (128-bit block) shuffle: f(i) within each
    block of `per` elements."""
    return [b * per + f(i) for b in range(n_elems // per) for i in range(per)]


class X86(Machine):
    name = "x86-64"
    word = 8
    stack_register = "rsp"
    gp_args = ("rdi", "rsi", "rdx")
    call_pushes = 8
    fp_return = "v0"
    fp_args = ("v0", "v1", "v2")
    call_preserved = ()
    jumps = JUMP
    target_operand = 0
    conversion = "x86"

    # ---- operands ----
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
        zero = self.imm(0)
        b = self.gp(path, GPR64[base[1:]]) if base else zero
        i = self.gp(path, GPR64[index[1:]]) if index else zero
        s = int(scale) if scale else 1
        for v in (b, i):
            if isinstance(v, BV) and (v.op == "undef" or v.taint is not None and v.taint.op == "undef"):
                # Memory at an address nothing here computed (a word of a
                # frame that is gone, say): not a load of the arrays.
                raise CheckError("%x %s: an address from an undefined value (%s)" % (
                    insn.addr, insn.text, bv.show(v)))
        if is_sp(b) and known(i) is not None:
            return ("stack", self.stack_key(b, disp + known(i) * s))
        if known(b) is not None and known(i) is not None:
            return ("constant", (known(b) + known(i) * s + disp) & ((1 << (8 * self.word)) - 1))
        return ("memory", "%s+%s*%d%+d" % (self.value_id(b), self.value_id(i), s, disp))

    def gp_read(self, path, op):
        """A general register operand's value, at its width."""
        size, high = gp_size(op)
        v = self.gp(path, GPR64[op[1:]])
        if is_sp(v):
            return v if size == 8 * self.word else bv.atom(size, ("address bits", v))
        v = self.int_of(v, 8 * self.word) if not isinstance(v, BV) else v
        if size >= v.w:
            return v
        return bv.ext(v, 8 if high else 0, size)

    def gp_write(self, path, op, value):
        """A general register operand written: 32 bits clear the upper
        half (x86-64), 8 and 16 merge into it."""
        size, high = gp_size(op)
        reg = GPR64[op[1:]]
        w = 8 * self.word
        if is_sp(value):
            path.gp[reg] = value
            return
        value = self.int_of(value, size)
        if size == 32 and w == 64:
            path.gp[reg] = bv.zx(64, value)
            return
        if size >= w:
            path.gp[reg] = self.int_of(value, w)
            return
        old = self.gp(path, reg)
        old = self.int_of(old, w) if not is_sp(old) else bv.atom(w, ("address bits", old))
        lo = 8 if high else 0
        parts = [bv.ext(old, lo + size, w - lo - size), value] + ([bv.ext(old, 0, lo)] if lo else [])
        acc = parts[0]
        for p in parts[1:]:
            acc = bv.cat(acc, p)
        path.gp[reg] = acc

    def int_source(self, path, insn, op, size):
        """An integer source operand of `size` bits."""
        if op.startswith("$"):
            return bv.c(size, int(op[1:], 0))
        if op.startswith("%") and not vreg(op) and not kreg(op):
            v = self.gp_read(path, op)
            return v if is_sp(v) else self.int_of(v, size)
        if kreg(op):
            return vx.pack_bits(self.kbits(path, kreg(op), size), size)
        if vreg(op):
            return elem(self.fp(path, vreg(op)[0]), size, size // 8)[0]
        v = self.load(path, insn, self.address(path, insn, op), size // 8, into="gp")
        return v if is_sp(v) else self.int_of(v, size)

    # A mask register holds ("kbits", bits): its 64 bits, each a 1-bit node.
    def kbits(self, path, k, n):
        v = path.fp.get(k)
        if v is None:
            return (bv.undef(1, k),) * n
        return v[1][:n]

    def kset(self, path, k, bits):
        bits = tuple(bits)[:64]
        path.fp[k] = Node(("kbits", bits + (bv.c(1, 0),) * (64 - len(bits))))

    def kset_int(self, path, k, value):
        """A mask register from an integer value's bits."""
        n = self.int_of(value, 64) if not is_sp(value) else bv.atom(64, "an address as a mask")
        self.kset(path, k, vx.bits_mask(n, 64))

    def vsource(self, path, insn, op, nbytes):
        """A vector or floating-point source operand: its value (a node or
        a vector), nbytes of it."""
        op, count = source_operand(op)
        r = vreg(op)
        if r:
            return self.fp(path, r[0])
        if count:
            esize = nbytes * 8 // count
            v = self.load(path, insn, self.address(path, insn, op), esize // 8)
            return vx.broadcast(elem(v, esize, esize // 8)[0], esize, nbytes) if esize != 64 or \
                not (isinstance(v, tuple) and v[0] in ("const", "load")) else v
        if kreg(op):
            return vx.pack_bits(self.kbits(path, kreg(op), 64))
        if op.startswith("$"):
            return bv.c(64, int(op[1:], 0))
        if op.startswith("%"):
            v = self.gp_read(path, op)
            return v
        return self.load(path, insn, self.address(path, insn, op), nbytes)

    def vwrite(self, path, insn, op, value, nbytes, esize=None):
        """The destination operand op takes value (merged or zeroed under
        an AVX-512 mask, each bit governing an esize-bit element)."""
        op, k, zeroing = strip_mask(op)
        r = vreg(op)
        if r:
            if k:
                esize = esize or 8 * mask_element_size(insn.mnem)
                n = nbytes * 8 // esize
                bits = self.kbits(path, k, n)
                new = elem(value, esize, nbytes)
                old = elem(self.fp(path, r[0]), esize, nbytes) if not zeroing else (bv.c(esize, 0),) * n
                value = vx.vec(esize, vx.select(bits, new, old))
            elif isinstance(value, BV):
                value = vx.vec(value.w, (value,)) if value.w < 64 else vx.vec(64, elem(value, 64, value.w // 8))
            path.fp[r[0]] = value
            return
        kr = kreg(op)
        if kr:
            self.kset_int(path, kr, value)
            return
        a = self.address(path, insn, op)
        if k:
            # A masked store: its lanes, and the mask bits saying which.
            esize = esize or 8 * mask_element_size(insn.mnem)
            bits = self.kbits(path, k, nbytes * 8 // esize)
            self.store_lanes(path, insn, a, value, nbytes, bits, esize)
            return
        self.store(path, insn, a, value, nbytes)

    def store_lanes(self, path, insn, a, value, nbytes, bits, esize):
        if a[0] == "stack":
            base, off = a[1]
            elems = elem(value, esize, nbytes)
            for j, (b, e) in enumerate(zip(bits, elems)):
                if b.is_const and not b.value:
                    continue
                if not b.is_const:
                    raise self.not_modelled(insn, "a masked store to the frame under a mask the check cannot know")
                self.store(path, insn, ("stack", (base, off + j * esize // 8)), e, esize // 8)
            return
        lane_bits = bits if esize == 64 else tuple(bits[2 * j + 1] for j in range(len(bits) // 2))
        self.add_result(path, (insn.addr, insn.text, value, nbytes, path.cond_trail, lane_bits))

    def width_of(self, ops):
        """The width of the destination register, or where it is not a
        vector register, of the widest operand."""
        last = vreg(strip_mask(ops[-1])[0]) if ops else None
        if last:
            return last[1]
        widths = [vreg(strip_mask(o)[0])[1] for o in ops if vreg(strip_mask(o)[0])]
        return max(widths) if widths else 16

    # ---- liveness ----
    ret_reads = ("v0", "v1", "rax", "rdx")

    def in_fp_file(self, name):
        return name[0] in "vk" or name == "st0"

    def reg_uses(self, insn):
        """Every register an instruction names is read, but a destination
        it sets whole without reading it: a vector or mask register that
        an AVX instruction (v..., k...) of two or more operands writes
        without merging (not a fused multiply-add, not vpternlog); a
        general register of 32 or 64 bits that a move, load, lea, set of
        bits or conversion writes.  The stack and frame pointers always
        count as read."""
        mnem, ops = insn.mnem, insn.ops
        regs = set()
        for o in ops:
            regs |= register_names(o)
        if mnem in ("blendvpd", "blendvps", "pblendvb"):
            regs.add("v0")  # the mask in xmm0
        if mnem in ("cltq", "cwtl", "cltd", "cqto"):
            regs.add("rax")
        defs = set()
        if ops:
            dst, k, zeroing = strip_mask(ops[-1])
            if vreg(dst) or kreg(dst):
                name = vreg(dst)[0] if vreg(dst) else kreg(dst)
                defs.add(name)
                pure = mnem.startswith(("v", "k")) and not FMA.match(mnem) and not mnem.startswith("vpternlog") \
                    and (k is None or zeroing) and len(ops) >= 2
                if pure and not any(name in register_names(o) for o in ops[:-1]):
                    regs.discard(name)
            elif dst.startswith("%") and dst[1:] in GPR64:
                name = GPR64[dst[1:]]
                if gp_size(dst)[0] >= 32 and not gp_size(dst)[1]:
                    defs.add(name)
                    whole = re.match(r"^(mov|movabs|movl|movq|movz[bw][lq]|movs[bwl][lq]|lea[lq]?|pop[lq]?|"
                                     r"v?cvttsd2si|v?movq|v?movd|v?movmskp[sd]|v?pmovmskb|kmov[bwdq]|bzhi|shlx|shrx|"
                                     r"sarx|andn|setc?[a-z]*|popcnt|lzcnt|tzcnt)$", mnem)
                    zeroing_idiom = mnem.startswith(("xor", "sub")) and len(ops) == 2 and ops[0] == ops[1]
                    if (whole or zeroing_idiom) and not any(name in register_names(o) for o in ops[:-1]):
                        regs.discard(name)
        if mnem in ("cltq", "cwtl"):
            defs.add("rax")
        elif mnem in ("cltd", "cqto"):
            defs.add("rdx")
        regs |= {"rsp", "rbp"}
        return regs, defs

    def flow(self, insn):
        mnem = insn.mnem
        if mnem in ("ret", "retq"):
            return ("ret",)
        if mnem in ("call", "callq", "calll"):
            m = re.search(r"<([^>]+)>", insn.ops[0]) if insn.ops else None
            return ("call", m.group(1).split("+")[0]) if m else ("call",)
        if JUMP.match(mnem):
            t = insn.ops[0].split()[0] if insn.ops else "*"
            if t.startswith("*"):
                return ("out",)
            return ("jump" if mnem == "jmp" else "branch", int(t, 16))
        return ("next",)

    # ---- control ----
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

    def set_flags(self, path, kind, a, b, n):
        """The flags set from a and b (nodes): kept where they are constants
        or come from the inputs, else unknown."""
        if b is None:
            b = bv.c(n, 0)
        if is_sp(a) or is_sp(b):
            path.flags = None
            return
        if (a.is_const and b.is_const) or a.vars or b.vars or a.taint or b.taint:
            path.flags = (kind, a, b, n)
        else:
            path.flags = None

    @staticmethod
    def condition(flags, cc):
        """Whether condition cc holds on flags: a 1-bit node (a constant
        where known), or None if it cannot be told."""
        if flags is None:
            return None
        kind, a, b, n = flags
        t = {}
        if kind == "sub":
            r = bv.sub(a, b)
            zf, cf, sf = bv.eq(a, b), bv.ult(a, b), bv.ext(r, n - 1, 1)
            lt = bv.slt(a, b)
            t = {"l": lt, "nge": lt, "ge": bv.not_(lt), "nl": bv.not_(lt), "le": bv.not_(bv.slt(b, a)),
                 "ng": bv.not_(bv.slt(b, a)), "g": bv.slt(b, a), "nle": bv.slt(b, a),
                 "be": bv.not_(bv.ult(b, a)), "na": bv.not_(bv.ult(b, a)), "a": bv.ult(b, a), "nbe": bv.ult(b, a)}
        elif kind == "and":
            r = bv.and_(a, b)
            zf, cf, sf = bv.eq(r, bv.c(n, 0)), bv.c(1, 0), bv.ext(r, n - 1, 1)
            t = {"l": sf, "nge": sf, "ge": bv.not_(sf), "nl": bv.not_(sf), "le": bv.or_(zf, sf),
                 "ng": bv.or_(zf, sf), "g": bv.and_(bv.not_(zf), bv.not_(sf)), "nle": bv.and_(bv.not_(zf), bv.not_(sf)),
                 "be": zf, "na": zf, "a": bv.not_(zf), "nbe": bv.not_(zf)}
        elif kind == "kortest":  # ZF: a is 0; CF: a is all ones
            zf, cf, sf = bv.eq(a, bv.c(n, 0)), bv.eq(a, bv.ones(n)), None
            t = {"be": bv.or_(zf, cf), "na": bv.or_(zf, cf), "a": bv.and_(bv.not_(zf), bv.not_(cf)),
                 "nbe": bv.and_(bv.not_(zf), bv.not_(cf))}
        elif kind == "ptest":  # ZF: a & b is 0; CF: ~a & b is 0
            zf = bv.eq(bv.and_(a, b), bv.c(n, 0))
            cf = bv.eq(bv.and_(bv.not_(a), b), bv.c(n, 0))
            sf = None
            t = {"be": bv.or_(zf, cf), "na": bv.or_(zf, cf), "a": bv.and_(bv.not_(zf), bv.not_(cf)),
                 "nbe": bv.and_(bv.not_(zf), bv.not_(cf))}
        else:  # the result a alone: ZF and SF
            zf, cf, sf = bv.eq(a, bv.c(n, 0)), None, bv.ext(a, n - 1, 1)
        t.update({"e": zf, "z": zf, "ne": bv.not_(zf), "nz": bv.not_(zf)})
        if sf is not None:
            t.update({"s": sf, "ns": bv.not_(sf)})
        if cf is not None:
            t.update({"b": cf, "c": cf, "nae": cf, "ae": bv.not_(cf), "nb": bv.not_(cf), "nc": bv.not_(cf)})
        return t.get(cc)

    # ---- general registers ----
    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if NO_EFFECT.match(mnem):
            return None
        w = self.word
        W = 8 * w
        if mnem in ("push", "pushl", "pushq"):
            v = self.gp_read(path, ops[0]) if ops[0].startswith("%") else self.int_source(path, insn, ops[0], W)
            sp = self.gp(path, "rsp")
            sp = ("sp", sp[1], sp[2] - w) if is_sp(sp) else sp
            path.gp["rsp"] = sp
            if is_sp(sp):
                self.store(path, insn, ("stack", self.stack_key(sp, 0)), v, w)
            return None
        if mnem == "leave":  # mov %rbp,%rsp; pop %rbp
            path.gp["rsp"] = self.gp(path, "rbp")
            mnem, ops = "pop", ["%rbp"]
        if mnem in ("pop", "popl", "popq"):
            sp = self.gp(path, "rsp")
            if is_sp(sp):
                path.gp[GPR64[ops[0][1:]]] = self.load(path, insn, ("stack", self.stack_key(sp, 0)), w, into="gp")
                path.gp["rsp"] = ("sp", sp[1], sp[2] + w)
            return None
        if mnem in ("cltq", "cwtl", "cltd", "cqto"):
            if mnem == "cltq":
                self.gp_write(path, "%rax", bv.sx(64, self.gp_read(path, "%eax")))
            elif mnem == "cwtl":
                self.gp_write(path, "%eax", bv.sx(32, self.gp_read(path, "%ax")))
            else:
                n = 32 if mnem == "cltd" else 64
                a = self.gp_read(path, "%eax" if n == 32 else "%rax")
                self.gp_write(path, "%edx" if n == 32 else "%rdx",
                              self.int_op(insn, lambda x: bv.sx(n, bv.ext(x, n - 1, 1)), a))
            return None
        if not ops:
            raise self.not_modelled(insn)
        dst = ops[-1]
        size = self.operand_size(mnem, ops)
        if re.match(r"^(cmp|test)[bwlq]?$", mnem):
            a, b = (self.int_source(path, insn, o, size) for o in ops)
            self.set_flags(path, "sub" if mnem.startswith("cmp") else "and", b, a, size)
            return None
        if not KEEPS_FLAGS.match(mnem):
            path.flags = None  # set by the instruction, below where it is followed
        m = SETCC.match(mnem)
        if m:
            cond = self.condition(path.flags, m.group(1))
            self.write_int(path, insn, dst, bv.zx(8, cond) if cond is not None else bv.atom(8, ("at", insn.addr)), 8)
            return None
        m = CMOV.match(mnem)
        if m:
            cond = self.condition(path.flags, m.group(1))
            src = self.int_source(path, insn, ops[0], size)
            old = self.int_source(path, insn, dst, size)
            if cond is None:
                v = self.int_op(insn, lambda x, y: bv.atom(size, ("at", insn.addr)), src, old) \
                    if not (src.vars or old.vars) else self.unmodelled(insn, size, src, old)
            else:
                v = bv.ite(cond, src, old)
            self.write_int(path, insn, dst, v, size)
            return None
        if mnem == "xchg" and all(o.startswith("%") for o in ops):
            a, b = (self.gp(path, GPR64[o[1:]]) for o in ops)
            path.gp[GPR64[ops[0][1:]]], path.gp[GPR64[ops[1][1:]]] = b, a
            return None
        base = re.sub(r"[bwlq]$", "", mnem) if mnem not in ("shl", "shr", "sar", "sub", "add", "and", "sbb",
                                                            "adc", "or", "xor", "neg", "not", "inc", "dec", "bzhi",
                                                            "shlx", "shrx", "sarx", "andn", "imul", "mul") else mnem
        if mnem in ("mov", "movabs", "movl", "movq", "movb", "movw") and len(ops) == 2:
            src = ops[0]
            if dst.startswith("%"):
                v = self.gp_read(path, src) if src.startswith("%") else self.int_source(path, insn, src, size)
                if is_sp(v) or gp_size(dst)[0] == W:
                    self.gp_write(path, dst, v)
                else:
                    self.gp_write(path, dst, self.int_of(v, size))
            else:
                v = self.gp_read(path, src) if src.startswith("%") else self.int_source(path, insn, src, size)
                self.write_int(path, insn, dst, v, size)
            return None
        if mnem in ("movzbl", "movzbw", "movzwl", "movzbq", "movzwq", "movsbl", "movswl", "movslq", "movsbq",
                    "movswq", "movsbw"):
            src_size = {"b": 8, "w": 16, "l": 32}[mnem[4]]
            v = self.int_source(path, insn, ops[0], src_size)
            n = gp_size(dst)[0]
            self.gp_write(path, dst, bv.zx(n, v) if mnem.startswith("movz") else bv.sx(n, v))
            return None
        if mnem in ("lea", "leal", "leaq"):
            a = self.address(path, insn, ops[0])
            if a[0] == "stack":
                self.gp_write(path, dst, ("sp", a[1][0], a[1][1]))
            elif a[0] == "constant":
                self.gp_write(path, dst, self.imm(a[1]))
            else:
                self.gp_write(path, dst, self.lea(path, insn, ops[0], gp_size(dst)[0]))
            return None
        if mnem in ("xor", "sub", "xorl", "subl", "xorq", "subq") and len(ops) == 2 and ops[0] == ops[1] \
                and ops[0].startswith("%"):
            self.gp_write(path, dst, bv.c(size, 0))
            path.flags = ("res", bv.c(size, 0), None, size)
            return None
        srcs = [self.int_source(path, insn, o, size) for o in ops]
        if base in ("add", "sub") and ops[0].startswith("$") and is_sp(srcs[1]):
            d = known(srcs[0])
            d = bv.signed(d, size) if mnem == "add" else -bv.signed(d, size)
            v = srcs[1]
            self.write_int(path, insn, dst, ("sp", v[1], self.signed(v[2] + d)), size)
            return None
        if base == "and" and dst == "%rsp":
            self.new_frame_base(path, "aligned@%x" % insn.addr)
            return None
        if base in ("add", "sub") and len(srcs) == 2 and (is_sp(srcs[0]) or is_sp(srcs[1])):
            sp, other = (srcs[0], srcs[1]) if is_sp(srcs[0]) else (srcs[1], srcs[0])
            n = known(other)
            if n is not None and (base == "add" or is_sp(srcs[1])):
                # An address in the frame, moved by a known amount.
                n = bv.signed(n, size)
                self.write_int(path, insn, dst, ("sp", sp[1], self.signed(sp[2] + (n if base == "add" else -n))),
                               size)
                return None
            self.write_int(path, insn, dst, bv.atom(size, ("at", insn.addr)), size)
            return None
        if any(is_sp(s) for s in srcs):
            self.write_int(path, insn, dst, bv.atom(size, ("at", insn.addr)), size)
            return None
        result = self.integer_result(path, insn, base, srcs, size)
        if result is None:
            raise self.not_modelled(insn)
        target = ops[-1] if base not in ("bzhi", "shlx", "shrx", "sarx", "andn") else ops[-1]
        if base in ("imul",) and len(ops) == 3:
            target = ops[2]
        self.write_int(path, insn, target, result, size)
        return None

    def operand_size(self, mnem, ops):
        for o in reversed(ops):
            if o.startswith("%") and not vreg(o) and not kreg(o):
                return gp_size(o)[0]
        m = re.search(r"([bwlq])$", mnem)
        if m and mnem not in ("sub", "sbb", "shl", "imul", "mul", "bzhi", "neg", "and", "andn", "shrx", "shlx",
                              "sarx", "sal"):
            return {"b": 8, "w": 16, "l": 32, "q": 64}[m.group(1)]
        return 8 * self.word

    def signed(self, n):
        """An offset in the frame, as the address arithmetic wraps it."""
        return bv.signed(n, 8 * self.word)

    def lea(self, path, insn, op, size):
        seg, disp, base, index, scale = memory_operand(op)
        W = 8 * self.word
        acc = bv.c(W, int(disp, 0) if disp else 0)
        parts = []
        if base:
            parts.append(self.gp(path, GPR64[base[1:]]))
        if index:
            x = self.gp(path, GPR64[index[1:]])
            parts.append(("scaled", x, int(scale) if scale else 1))
        values = []
        for p in parts:
            v = p[1] if isinstance(p, tuple) and p[0] == "scaled" else p
            if is_sp(v):
                return bv.atom(size, ("at", insn.addr))
            values.append(v)

        def f(*vals):
            out = acc
            for p, v in zip(parts, vals):
                if isinstance(p, tuple) and p[0] == "scaled":
                    v = bv.mul(v, bv.c(W, p[2]))
                out = bv.add(out, v)
            return bv.ext(out, 0, size) if size < W else out
        return self.int_op(insn, f, *values)

    def write_int(self, path, insn, op, value, size):
        """An integer result written to a register or memory."""
        if op.startswith("%"):
            if kreg(op):
                self.kset_int(path, kreg(op), value)
                return
            if is_sp(value):
                self.gp_write(path, op, value)
            else:
                self.gp_write(path, op, self.int_of(value, gp_size(op)[0]))
            return
        a = self.address(path, insn, op)
        if a[0] == "stack":
            self.store(path, insn, a, value if is_sp(value) else self.int_of(value, size), size // 8 if
                       not is_sp(value) else self.word)
        # An integer stored outside the frame: nothing the kernel's value depends on.

    def integer_result(self, path, insn, base, srcs, n):
        """The result of a two-operand integer instruction (AT&T: the
        destination's old value last) on nodes; the flags it sets."""
        d = srcs[-1]
        s = srcs[0]
        f = None
        flags_from_result = True
        if base in ("add", "sub", "and", "or", "xor", "imul"):
            op = {"add": "add", "sub": "sub", "and": "and", "or": "or", "xor": "xor", "imul": "mul"}[base]
            if base == "imul" and len(srcs) == 3:
                s, d = srcs[1], srcs[0]  # imul $k, src, dst: src * k
                s, d = srcs[0], srcs[1]
            if base == "sub":
                f = lambda x, y: bv.sub(x, y)  # noqa: E731
                out = self.int_op(insn, f, d, s)
                self.set_flags(path, "sub", d, s, n)
                return out
            if base == "and":
                out = self.int_op(insn, bv.and_, d, s)
                self.set_flags(path, "and", d, s, n)
                return out
            out = self.int_op(insn, lambda x, y: bv.binary(op, x, y), d, s)
            if base in ("or", "xor"):
                self.set_flags(path, "and", out, bv.ones(n), n)
            return out
        if base in ("shl", "shr", "sar", "sal"):
            if len(srcs) == 1:
                amount = bv.c(8, 1)
            else:
                amount = bv.and_(bv.ext(bv.zx(max(8, s.w), s), 0, 8), bv.c(8, 63 if n == 64 else 31))
            op = {"shl": "shl", "sal": "shl", "shr": "lshr", "sar": "ashr"}[base]
            out = self.int_op(insn, lambda x, k: bv.shift(op, x, k), d, amount)
            self.set_flags(path, "res", out, None, n) if amount.is_const and amount.value else None
            return out
        if base in ("shlx", "shrx", "sarx"):
            # shlx count, src, dst (AT&T)
            cnt, src = srcs[0], srcs[1]
            amount = bv.and_(bv.ext(cnt, 0, 8), bv.c(8, 63 if n == 64 else 31))
            op = {"shlx": "shl", "shrx": "lshr", "sarx": "ashr"}[base]
            return self.int_op(insn, lambda x, k: bv.shift(op, x, k), src, amount)
        if base == "andn":
            # andn src2, src1, dst: ~src1 & src2
            return self.int_op(insn, lambda a, b: bv.and_(bv.not_(a), b), srcs[1], srcs[0])
        if base == "bzhi":
            # bzhi index, src, dst: src with the bits from index up cleared
            idx, src = srcs[0], srcs[1]
            def f(x, i):
                i8 = bv.ext(i, 0, 8)
                keep = bv.sub(bv.shl(bv.c(n, 1), bv.zx(n, i8)), bv.c(n, 1))
                return bv.ite(bv.ult(i8, bv.c(8, n)), bv.and_(x, keep), x)
            return self.int_op(insn, f, src, idx)
        if base == "neg":
            out = self.int_op(insn, bv.neg, d)
            self.set_flags(path, "res", out, None, n)
            return out
        if base == "not":
            flags_from_result = False
            return self.int_op(insn, bv.not_, d)
        if base in ("inc", "dec"):
            out = self.int_op(insn, lambda x: bv.add(x, bv.c(n, 1 if base == "inc" else -1)), d)
            self.set_flags(path, "res", out, None, n)
            return out
        if not any(x.vars or x.taint for x in srcs):
            return bv.atom(n, ("at", insn.addr))  # control: an element count, an address
        del flags_from_result
        return None

    # ---- vector and floating-point registers ----
    def vector(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        width = self.width_of(ops)
        m = ARITH.match(mnem)
        if m:
            kind = m.group(1)
            lanes = 1 if m.group(2) == "sd" else width // 8
            src2, src1 = ops[0], ops[1] if len(ops) == 3 else ops[-1]
            a = self.vsource(path, insn, src1, width if lanes > 1 else 8)
            b = self.vsource(path, insn, src2, width if lanes > 1 else 8)
            self.vwrite(path, insn, ops[-1], self.arith(path, insn, kind, a, b, lanes=lanes), width)
            return None
        m = FMA.match(mnem)
        if m:
            form, order, kind_ = m.groups()
            lanes = 1 if kind_ == "sd" else width // 8
            nb = width if lanes > 1 else 8
            s3, s2, s1 = ops  # AT&T: the Intel operands in reverse
            d = strip_mask(s1)[0]
            v1, v2, v3 = self.vsource(path, insn, d, nb), self.vsource(path, insn, s2, nb), \
                self.vsource(path, insn, s3, nb)
            a, b, c = {"132": (v1, v3, v2), "213": (v2, v1, v3), "231": (v2, v3, v1)}[order]
            kind = {"fmadd": "fma", "fmsub": "fms", "fnmadd": "fnma", "fnmsub": "fnms"}[form]
            self.vwrite(path, insn, s1, self.arith(path, insn, kind, a, b, c, lanes=lanes), width)
            return None
        if mnem in ("vcvttsd2si", "cvttsd2si"):
            src = self.vsource(path, insn, ops[0], 8)
            self.arith(path, insn, "truncate", src)
            n = gp_size(ops[-1])[0]
            self.gp_write(path, ops[-1], bv.convert(n, self.as_float(src), self.conversion))
            return None
        if mnem in ("vcvtsi2sd", "cvtsi2sd", "vcvtsi2sdl", "vcvtsi2sdq", "cvtsi2sdl", "cvtsi2sdq"):
            # An integer the code built from immediates, as a double (clang
            # makes its zeros so).
            v = self.gp_read(path, ops[0]) if ops[0].startswith("%") else None
            if v is None or is_sp(v) or not v.is_const:
                raise CheckError("%x %s: a conversion of a computed integer" % (insn.addr, insn.text))
            n = bv.signed(v.value, v.w)
            self.vwrite(path, insn, ops[-1], const(float(n)), 16)
            return None
        if mnem in ("vzeroupper", "vzeroall"):
            return None
        handler = self.vector_handler(mnem)
        if handler is None:
            raise self.not_modelled(insn)
        handler(path, insn, width)
        return None

    def vector_handler(self, mnem):
        """The method that reads a vector instruction, by its mnemonic."""
        handlers = self.__dict__.setdefault("_handlers", {})
        if mnem not in handlers:
            handlers[mnem] = next((getattr(self, name) for pattern, name in VECTOR_HANDLERS
                                   if re.match(pattern, mnem)), None)
        return handlers[mnem]

    def v_move(self, path, insn, width):
        src, dst = insn.ops[0], insn.ops[-1]
        svec = vreg(strip_mask(src)[0])
        dvec = vreg(strip_mask(dst)[0])
        nbytes = svec[1] if svec else (dvec[1] if dvec else 16)
        value = self.vsource(path, insn, src, nbytes)
        esize = 8 * mask_element_size(insn.mnem)
        if not svec and dvec and strip_mask(src)[1]:
            pass
        self.vwrite(path, insn, dst, value, nbytes, esize)

    def v_move_scalar(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        kind = re.sub(r"^v", "", mnem)[3:]  # sd, q, d, lpd, hpd, ss, lps, hps
        size = {"sd": 8, "q": 8, "d": 4, "lpd": 8, "hpd": 8, "ss": 4, "lps": 8, "hps": 8}[kind]
        src, dst = ops[0], ops[-1]
        svec, dvec = vreg(src), vreg(strip_mask(dst)[0])
        if kind in ("sd", "ss") and len(ops) == 3:
            # vmovsd src2, src1, dst: the low lane from the first source, the rest from the second.
            lo = elem(self.vsource(path, insn, ops[0], 16), 8 * size, size)
            rest = elem(self.vsource(path, insn, ops[1], 16), 8 * size, 16)
            self.vwrite(path, insn, dst, vx.vec(8 * size, lo + rest[1:]), 16)
            return
        if kind in ("hpd", "hps") and svec:
            # The upper half of a register, stored.
            hi = elem(self.fp(path, svec[0]), 64, 16)[1]
            self.store(path, insn, self.address(path, insn, dst), vx.vec(64, (hi,)), 8)
            return
        if kind in ("hpd", "hps", "lpd", "lps") and dvec:
            # vmovhpd mem, src1, dst: the half from memory, the other from src1.
            v = elem(self.load(path, insn, self.address(path, insn, ops[0]), 8), 64, 8)[0]
            other = elem(self.vsource(path, insn, ops[1] if len(ops) == 3 else dst, 16), 64, 16)
            lanes = (other[0], v) if kind.startswith("h") else (v, other[1])
            self.vwrite(path, insn, dst, vx.vec(64, lanes), 16)
            return
        if svec and not dvec:
            lo = elem(self.fp(path, svec[0]), 8 * size, size)[0]
            if dst.startswith("%"):
                self.gp_write(path, dst, lo if size * 8 == gp_size(dst)[0] else bv.zx(gp_size(dst)[0], lo))
            else:
                self.store(path, insn, self.address(path, insn, dst), vx.vec(8 * size, (lo,)), size)
            return
        # Into a vector register: the rest of it cleared.
        if src.startswith("%") and not svec:
            v = self.int_of(self.gp_read(path, src), 8 * size)
        elif svec:
            v = elem(self.fp(path, svec[0]), 8 * size, size)[0]
        else:
            v = self.load(path, insn, self.address(path, insn, src), size)
            v = elem(v, 8 * size, size)[0]
        self.vwrite(path, insn, dst, vx.vec(8 * size, (v,) + (bv.c(8 * size, 0),) * (16 // size - 1)), 16)

    def v_logic(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        m = LOGIC.match(mnem) if not mnem.startswith(("vpandn", "pandn")) else None
        op = m.group(1) if m else "andn"
        srcs = [strip_mask(o)[0] for o in ops[:-1]]
        if len(ops) == 2:
            srcs = [ops[0], ops[1]]
        # Intel order: first, second (AT&T lists them reversed).
        first, second = srcs[-1], srcs[0]
        esize = 8 * mask_element_size(mnem) if mnem.endswith(("d", "q", "pd", "ps")) else 64
        esize = 32 if esize < 32 else esize
        if op == "xor" and first == second:
            value = vx.zero(width, esize)
        else:
            a = self.vsource(path, insn, first, width)
            b = self.vsource(path, insn, second, width)
            if op == "xor" and not (vx.is_vec(a) or isinstance(a, BV) or vx.is_vec(b) or isinstance(b, BV)) \
                    and const(-0.0) in (a, b):
                # The sign bit flipped: the value negated, exactly (how
                # unoptimised code negates a vector).
                other = b if a == const(-0.0) else a
                negated = self.negated(other, width // 8)
                if negated is not None:
                    self.vwrite(path, insn, ops[-1], negated, width, esize)
                    return
            if op == "andn":
                value = vx.lanewise(lambda x, y: bv.and_(bv.not_(x), y), esize, width, a, b)
            else:
                value = vx.binary(op, esize, width, a, b)
        self.vwrite(path, insn, ops[-1], value, width, esize)

    def v_compare(self, path, insn, width):
        m = PCMP.match(insn.mnem)
        kind, esize = m.group(1), SIZES[m.group(2)]
        ops = insn.ops
        b = self.vsource(path, insn, ops[0], width)  # AT&T: src2, src1, dst
        a = self.vsource(path, insn, ops[1] if len(ops) == 3 else ops[-1], width)
        test = (lambda x, y: bv.slt(y, x)) if kind == "gt" else bv.eq
        if kreg(strip_mask(ops[-1])[0]):  # the AVX-512 form: into a mask register
            self.write_k(path, insn, ops[-1], [test(x, y) for x, y in zip(elem(a, esize, width), elem(b, esize, width))])
            return
        self.vwrite(path, insn, ops[-1], vx.lanewise(lambda x, y: bv.sx(esize, test(x, y)), esize, width, a, b),
                    width, esize)

    def v_compare_k(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        m = re.match(r"^vpcmp(eq|lt|le|neq|nlt|nle|gt|ge)?(u)?([bwdq])$", mnem)
        pred, unsigned, size = m.groups()
        esize = SIZES[size]
        if pred is None:  # vpcmp[u]d $imm, src2, src1, k
            imm = int(ops[0][1:], 0) & 7
            pred = ["eq", "lt", "le", "false", "neq", "nlt", "nle", "true"][imm]
            ops = ops[1:]
        b = self.vsource(path, insn, ops[0], width)
        a = self.vsource(path, insn, ops[1], width)
        lt = bv.ult if unsigned else bv.slt
        f = {"eq": bv.eq, "neq": lambda x, y: bv.not_(bv.eq(x, y)), "lt": lt, "nlt": lambda x, y: bv.not_(lt(x, y)),
             "le": lambda x, y: bv.not_(lt(y, x)), "nle": lambda x, y: lt(y, x), "gt": lambda x, y: lt(y, x),
             "ge": lambda x, y: bv.not_(lt(x, y)), "false": lambda x, y: bv.c(1, 0),
             "true": lambda x, y: bv.c(1, 1)}[pred]
        conds = [f(x, y) for x, y in zip(elem(a, esize, width), elem(b, esize, width))]
        self.write_k(path, insn, ops[-1], conds)

    def write_k(self, path, insn, op, conds):
        """A mask register written from conditions, one a lane (under a
        write mask, ANDed with it)."""
        dst, k, _ = strip_mask(op)
        if k:
            conds = [bv.and_(c_, b) for c_, b in zip(conds, self.kbits(path, k, len(conds)))]
        self.kset(path, kreg(dst), conds)

    def v_test_k(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        esize = SIZES[mnem[-1]]
        b = self.vsource(path, insn, ops[0], width)
        a = self.vsource(path, insn, ops[1], width)
        zero = bv.c(esize, 0)
        conds = [bv.eq(bv.and_(x, y), zero) if "nm" in mnem else bv.not_(bv.eq(bv.and_(x, y), zero))
                 for x, y in zip(elem(a, esize, width), elem(b, esize, width))]
        self.write_k(path, insn, ops[-1], conds)

    def v_ptest(self, path, insn, width):
        b = self.vsource(path, insn, insn.ops[0], width)
        a = self.vsource(path, insn, insn.ops[1], width)
        na, nb = bv.cat_all(elem(a, 64, width)), bv.cat_all(elem(b, 64, width))
        self.set_flags(path, "ptest", na, nb, 8 * width)

    def v_add(self, path, insn, width):
        m = re.match(r"^v?p(add|sub)([bwdq])$", insn.mnem)
        op, esize = m.group(1), SIZES[m.group(2)]
        ops = insn.ops
        b = self.vsource(path, insn, ops[0], width)
        a = self.vsource(path, insn, ops[1] if len(ops) == 3 else ops[-1], width)
        self.vwrite(path, insn, ops[-1], vx.binary(op, esize, width, a, b), width, esize)

    def v_shift(self, path, insn, width):
        m = re.match(r"^v?p(sll|srl|sra)([wdq])$", insn.mnem)
        op, esize = {"sll": "shl", "srl": "lshr", "sra": "ashr"}[m.group(1)], SIZES[m.group(2)]
        ops = insn.ops
        if not ops[0].startswith("$"):
            raise self.not_modelled(insn, "a shift by a computed count")
        k = int(ops[0][1:], 0)
        src = self.vsource(path, insn, ops[1], width)
        k = min(k, esize) if op != "ashr" else min(k, esize - 1)
        value = vx.lanewise(lambda x: bv.shift(op, x, bv.c(8, k)), esize, width, src)
        self.vwrite(path, insn, ops[-1], value, width, esize)

    def v_minmax(self, path, insn, width):
        m = re.match(r"^v?p(min|max)([su])([bwdq])$", insn.mnem)
        kind, sign, esize = m.group(1), m.group(2), SIZES[m.group(3)]
        ops = insn.ops
        b = self.vsource(path, insn, ops[0], width)
        a = self.vsource(path, insn, ops[1] if len(ops) == 3 else ops[-1], width)
        lt = bv.slt if sign == "s" else bv.ult
        f = (lambda x, y: bv.ite(lt(x, y), x, y)) if kind == "min" else (lambda x, y: bv.ite(lt(x, y), y, x))
        self.vwrite(path, insn, ops[-1], vx.lanewise(f, esize, width, a, b), width, esize)

    def v_shuffle_imm(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        imm = int(ops[0][1:], 0)
        base = mnem.lstrip("v")
        if base in ("shufps",):
            a = elem(self.vsource(path, insn, ops[2] if len(ops) == 4 else ops[-1], width), 32, width)  # src1
            b = elem(self.vsource(path, insn, ops[1], width), 32, width)  # src2
            out = []
            for blk in range(width // 16):
                o = 4 * blk
                out += [a[o + (imm & 3)], a[o + ((imm >> 2) & 3)], b[o + ((imm >> 4) & 3)], b[o + ((imm >> 6) & 3)]]
            self.vwrite(path, insn, ops[-1], vx.vec(32, out), width, 32)
            return
        if base in ("shufpd",):
            a = elem(self.vsource(path, insn, ops[2] if len(ops) == 4 else ops[-1], width), 64, width)
            b = elem(self.vsource(path, insn, ops[1], width), 64, width)
            out = []
            for blk in range(width // 16):
                o = 2 * blk
                out += [a[o + ((imm >> (2 * blk)) & 1)], b[o + ((imm >> (2 * blk + 1)) & 1)]]
            self.vwrite(path, insn, ops[-1], vx.vec(64, out), width, 64)
            return
        src = self.vsource(path, insn, ops[1], width)
        if base in ("permilps", "pshufd"):
            e = elem(src, 32, width)
            idx = per_block(len(e), 4, lambda i: (imm >> (2 * i)) & 3)
            self.vwrite(path, insn, ops[-1], vx.vec(32, [e[j] for j in idx]), width, 32)
            return
        if base == "permilpd":
            e = elem(src, 64, width)
            out = [e[2 * (i // 2) + ((imm >> i) & 1)] for i in range(len(e))]
            self.vwrite(path, insn, ops[-1], vx.vec(64, out), width, 64)
            return
        if base in ("permq", "permpd"):
            e = elem(src, 64, width)
            out = [e[4 * (i // 4) + ((imm >> (2 * (i % 4))) & 3)] for i in range(len(e))]
            self.vwrite(path, insn, ops[-1], vx.vec(64, out), width, 64)
            return
        raise self.not_modelled(insn)

    def v_unpack(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        m = re.match(r"^v?p?unpck([lh])(bw|wd|dq|qdq|ps|pd)$", mnem)
        high, kind = m.group(1) == "h", m.group(2)
        esize = {"bw": 8, "wd": 16, "dq": 32, "qdq": 64, "ps": 32, "pd": 64}[kind]
        b = elem(self.vsource(path, insn, ops[0], width), esize, width)  # src2
        a = elem(self.vsource(path, insn, ops[1] if len(ops) == 3 else ops[-1], width), esize, width)  # src1
        per = 128 // esize
        out = []
        for blk in range(width // 16):
            o = blk * per + (per // 2 if high else 0)
            for i in range(per // 2):
                out += [a[o + i], b[o + i]]
        self.vwrite(path, insn, ops[-1], vx.vec(esize, out), width, esize)

    def v_insert_extract(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        m = re.match(r"^v(insert|extract)[fi](128|32x4|64x2|64x4|32x8)$", mnem)
        kind, part = m.group(1), m.group(2)
        pbytes = 16 if part in ("128", "32x4", "64x2") else 32
        imm = int(ops[0][1:], 0)
        if kind == "extract":
            src = self.vsource(path, insn, ops[1], 64)
            e = elem(src, 64, 64)
            k = pbytes // 8
            piece = vx.vec(64, e[imm * k:(imm + 1) * k])
            dst = ops[-1]
            if vreg(strip_mask(dst)[0]):
                self.vwrite(path, insn, dst, piece, pbytes, 64)
            else:
                self.store(path, insn, self.address(path, insn, dst), piece, pbytes)
            return
        # vinsertf128 $imm, src2 (xmm or memory), src1, dst
        whole = elem(self.vsource(path, insn, ops[2], width), 64, width)
        piece = elem(self.vsource(path, insn, ops[1], pbytes), 64, pbytes)
        k = pbytes // 8
        out = list(whole)
        out[imm * k:(imm + 1) * k] = piece
        self.vwrite(path, insn, ops[-1], vx.vec(64, out), width, 64)

    def v_broadcast(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        base = mnem.lstrip("v")
        size = {"pbroadcastb": 1, "pbroadcastw": 2, "pbroadcastd": 4, "pbroadcastq": 8, "broadcastss": 4,
                "broadcastsd": 8, "movddup": 8, "broadcastf128": 16, "broadcasti128": 16}[base]
        src = ops[0]
        if src.startswith("%") and not vreg(src):
            v = self.int_of(self.gp_read(path, src), 8 * size)
        else:
            v = self.vsource(path, insn, src, max(size, 8) if vreg(src) else size)
            if size == 8 and isinstance(v, tuple) and v[0] in ("const", "load") and not vreg(src):
                self.vwrite(path, insn, ops[-1], v, width, 64)
                return
            if size == 8 and not vx.is_vec(v) and isinstance(v, tuple) and vreg(src):
                # lane 0 of a floating-point value in every lane: itself where lane-uniform
                self.vwrite(path, insn, ops[-1], vx.vec(64, (bv.float_bits(v, 0),) * (width // 8)), width, 64)
                return
            if size == 16:
                e = elem(v, 64, 16)
                self.vwrite(path, insn, ops[-1], vx.vec(64, e * (width // 16)), width, 64)
                return
            v = elem(v, 8 * size, size)[0]
        self.vwrite(path, insn, ops[-1], vx.broadcast(v, 8 * size, width), width, 8 * size)

    def v_blendv(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        if len(ops) == 4:
            mask, src2, src1, dst = ops
        else:
            src2, dst = ops[0], ops[-1]
            mask, src1 = "%xmm0", dst
        esize = {"pblendvb": 8, "blendvps": 32, "blendvpd": 64}[mnem.lstrip("v")]
        mk = elem(self.vsource(path, insn, mask, width), esize, width)
        a = elem(self.vsource(path, insn, src2, width), esize, width)
        b = elem(self.vsource(path, insn, src1, width), esize, width)
        out = vx.select([vx.msb(x) for x in mk], a, b)
        self.vwrite(path, insn, dst, vx.vec(esize, out), width)

    def v_blendm(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        esize = 8 * mask_element_size(mnem)
        src3, src2, dst = ops
        d, k, zeroing = strip_mask(dst)
        a = elem(self.vsource(path, insn, src3, width), esize, width)
        b = elem(self.vsource(path, insn, src2, width), esize, width)
        n = len(a)
        if k:
            bits = self.kbits(path, k, n)
        else:
            bits = (bv.c(1, 1),) * n
        other = b if not zeroing else (bv.c(esize, 0),) * n
        path.fp[vreg(d)[0]] = vx.vec(esize, vx.select(bits, a, other))

    def v_ternlog(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        esize = SIZES[mnem[-1]]
        imm = int(ops[0][1:], 0)
        c3 = elem(self.vsource(path, insn, ops[1], width), esize, width)
        c2 = elem(self.vsource(path, insn, ops[2], width), esize, width)
        d = strip_mask(ops[3])[0]
        c1 = elem(self.fp(path, vreg(d)[0]), esize, width)

        def f(a, b, c_):
            if imm == 0xFE:
                return bv.or_(bv.or_(a, b), c_)
            if imm == 0x96:
                return bv.xor(bv.xor(a, b), c_)
            acc = bv.c(a.w, 0)
            for i in range(8):
                if imm >> i & 1:
                    t = bv.ones(a.w)
                    for bit, x in ((4, a), (2, b), (1, c_)):
                        t = bv.and_(t, x if i & bit else bv.not_(x))
                    acc = bv.or_(acc, t)
            return acc
        value = vx.vec(esize, [f(a, b, c_) for a, b, c_ in zip(c1, c2, c3)])
        self.vwrite(path, insn, ops[3], value, width, esize)

    def v_movmsk(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        esize = {"movmskpd": 64, "movmskps": 32, "pmovmskb": 8}[mnem.lstrip("v")]
        src = vreg(ops[0])
        e = elem(self.fp(path, src[0]), esize, src[1])
        self.gp_write(path, ops[-1], vx.pack_bits([vx.msb(x) for x in e], gp_size(ops[-1])[0]))

    def v_kmask(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        n = SIZES[mnem[-1]]
        if mnem.startswith("kmov"):
            src, dst = ops
            if kreg(src):
                bits = self.kbits(path, kreg(src), n)
            else:
                if src.startswith("%"):
                    v = self.int_of(self.gp_read(path, src), max(n, 32))
                else:
                    v = self.int_of(self.load(path, insn, self.address(path, insn, src), n // 8, into="gp"), n)
                bits = vx.bits_mask(v, n)
            if kreg(dst):
                self.kset(path, kreg(dst), bits)
            elif dst.startswith("%"):
                self.gp_write(path, dst, vx.pack_bits(bits, gp_size(dst)[0]))
            else:
                self.store(path, insn, self.address(path, insn, dst), vx.pack_bits(bits, n), n // 8)
            return
        if re.match(r"^k(or)?test", mnem):
            b = vx.pack_bits(self.kbits(path, kreg(ops[0]), n), n)
            a = vx.pack_bits(self.kbits(path, kreg(ops[1]), n), n)
            if mnem.startswith("kortest"):
                self.set_flags(path, "kortest", bv.or_(a, b), bv.c(n, 0), n)
            else:
                self.set_flags(path, "ptest", a, b, n)
            return
        op = K_OP.match(mnem).group(1)
        if op in ("not", "shiftr", "shiftl"):
            src = ops[0] if op == "not" else ops[1]
            a = self.kbits(path, kreg(src), n)
            if op == "not":
                bits = [bv.not_(x) for x in a]
            else:
                k = int(ops[0][1:], 0)
                zero = (bv.c(1, 0),) * k
                bits = (tuple(a[k:]) + zero)[:n] if op == "shiftr" else (zero + tuple(a))[:n]
            self.kset(path, kreg(ops[-1]), bits)
            return
        b = self.kbits(path, kreg(ops[0]), n)
        a = self.kbits(path, kreg(ops[1]), n)
        if op == "add":
            r = vx.bits_mask(bv.add(vx.pack_bits(a, n), vx.pack_bits(b, n)), n)
        elif ops[0] == ops[1] and op == "xnor":
            r = (bv.c(1, 1),) * n
        else:
            f = {"and": bv.and_, "or": bv.or_, "xor": bv.xor, "andn": lambda x, y: bv.and_(bv.not_(x), y),
                 "xnor": lambda x, y: bv.not_(bv.xor(x, y))}[op]
            r = [f(x, y) for x, y in zip(a, b)]
        self.kset(path, kreg(ops[-1]), r)

    def v_insert_gp(self, path, insn, width):
        mnem, ops = insn.mnem, insn.ops
        esize = 32 if mnem.endswith("d") else 64
        imm = int(ops[0][1:], 0)
        v = self.int_source(path, insn, ops[1], esize)
        e = list(elem(self.vsource(path, insn, ops[2] if len(ops) == 4 else ops[-1], 16), esize, 16))
        e[imm % len(e)] = v
        self.vwrite(path, insn, ops[-1], vx.vec(esize, e), 16)

    def v_packss(self, path, insn, width):
        ops = insn.ops
        b = elem(self.vsource(path, insn, ops[0], width), 32, width)
        a = elem(self.vsource(path, insn, ops[1] if len(ops) == 3 else ops[-1], width), 32, width)

        def sat(x):
            hi, lo = bv.c(32, 0x7FFF), bv.c(32, -0x8000)
            return bv.ext(bv.ite(bv.slt(hi, x), hi, bv.ite(bv.slt(x, lo), lo, x)), 0, 16)
        out = []
        for blk in range(width // 16):
            out += [sat(x) for x in a[4 * blk:4 * blk + 4]] + [sat(x) for x in b[4 * blk:4 * blk + 4]]
        self.vwrite(path, insn, ops[-1], vx.vec(16, out), width, 16)

    def v_maskmov(self, path, insn, width):
        src, mask, dst = insn.ops
        esize = 64 if insn.mnem.endswith("pd") else 32
        mk = [vx.msb(x) for x in elem(self.vsource(path, insn, mask, width), esize, width)]
        if vreg(dst):
            # Lanes left out of the mask load as 0.
            v = elem(self.vsource(path, insn, src, width), esize, width)
            path.fp[vreg(dst)[0]] = vx.vec(esize, vx.select(mk, v, (bv.c(esize, 0),) * len(v)))
        else:
            value = self.vsource(path, insn, src, width)
            self.store_lanes(path, insn, self.address(path, insn, dst), value, width, mk, esize)


class X86_32(X86):
    """32-bit x86 (i386, built with SSE2 arithmetic): the same instructions,
    the System V i386 calling convention (arguments on the stack, a double
    returned in the x87 register st(0)), position-independent code through
    __x86.get_pc_thunk, general registers of 32 bits."""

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
                path.gp[GPR64["e" + m.group(1)]] = self.imm(following)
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
