# SPDX-License-Identifier: MIT
"""64-bit little-endian MIPS (mips64el, the n64 ABI) as objdump shows it,
for the software-fma build: arguments in $f12, $f13, $f14, the result in
$f0, $f24-$f31 preserved; constants reached through the GOT, whose pointer
gp a function computes from t9, its own address.  Every jump and branch
has a delay slot: the instruction after it runs first."""
import re

from expressions import bits
from machine import GP_KINDS, CheckError, Machine, WordStack

FREG = re.compile(r"^\$f(\d+)$")
MEM = re.compile(r"^(-?\d+)\((\w+)\)$")
BRANCH = re.compile(r"^(beq|bne|beqz|bnez|bgez|bgtz|blez|bltz|bc1t|bc1f)$")
ARITH = {"mul.d": "mul", "add.d": "add", "sub.d": "sub"}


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

    def run(self, name, path, follow=(), merge=False):
        path.gp.setdefault("t9", ("known", self.lib.addresses[name]))  # at a function's entry
        outer = getattr(self, "body", None), getattr(self, "where", None)
        self.body = self.lib.function(name)
        self.where = {insn.addr: i for i, insn in enumerate(self.body or [])}
        try:
            return super().run(name, path, follow, merge)
        finally:
            self.body, self.where = outer

    def jump_targets(self, insn):
        if insn.mnem in ("b", "j") or BRANCH.match(insn.mnem):
            m = re.match(r"^([0-9a-f]+)\b", insn.ops[-1])
            if m:
                return [int(m.group(1), 16)]
        return []

    def gpv(self, path, op):
        r = greg(op)
        return ("known", 0) if r == "zero" else self.gp(path, r)

    def set_gp(self, path, op, v):
        if greg(op) != "zero":
            path.gp[greg(op)] = v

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

    def delay_slot(self, path, insn):
        """Runs the instruction after insn, which a jump runs before it
        leaves (it must not be a jump itself)."""
        nxt = self.body[self.where[insn.addr] + 1]
        self.visited.add(nxt.addr)
        if self.step(path, nxt) is not None:
            raise CheckError("%x %s: a jump in a delay slot" % (nxt.addr, nxt.text))

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem == "jr" and ops == ["ra"]:
            self.delay_slot(path, insn)
            return ("ret",)
        if mnem in ("b", "j"):
            self.delay_slot(path, insn)
            return ("jump", int(ops[0].split()[0], 16), None, 2)
        if BRANCH.match(mnem):
            self.delay_slot(path, insn)
            return ("branch", int(ops[-1].split()[0], 16), None, 2)
        if mnem in ("bal", "jal"):
            self.delay_slot(path, insn)
            m = re.search(r"<([^>]+)>", ops[-1])
            return ("call", m.group(1).split("+")[0] if m else ops[-1], 2)
        if mnem in ("jr", "jalr", "jalr.hb", "jr.hb"):
            raise CheckError("%x %s: an indirect jump" % (insn.addr, insn.text))
        if mnem in ("nop", "ssnop", "ehb", "sync") or mnem.startswith(("c.", "cmp.")):
            return None
        if mnem in ARITH:
            a, b = (self.fp(path, freg(o)) for o in ops[1:3])
            path.fp[freg(ops[0])] = self.arith(path, insn, ARITH[mnem], a, b)
            return None
        if mnem in ("madd.d", "msub.d", "nmadd.d", "nmsub.d"):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        if mnem == "neg.d":
            path.fp[freg(ops[0])] = self.arith(path, insn, "neg", self.fp(path, freg(ops[1])))
            return None
        if mnem == "mov.d":
            path.fp[freg(ops[0])] = self.fp(path, freg(ops[1]))
            return None
        if mnem in ("trunc.w.d", "trunc.l.d"):
            node = self.arith(path, insn, "truncate", self.fp(path, freg(ops[1])))
            path.fp[freg(ops[0])] = ("bits", (node,))
            return None
        if mnem in ("mfc1", "dmfc1", "mfhc1"):
            v = self.fp(path, freg(ops[1]))
            self.set_gp(path, ops[0], self.to_gp(v) if mnem == "dmfc1" else self.int_value(insn.addr, v))
            return None
        if mnem in ("dmtc1", "mtc1", "mthc1"):
            v = self.gpv(path, ops[0])
            path.fp[freg(ops[1])] = self.to_fp(v) if mnem == "dmtc1" else bits(self.fp(path, freg(ops[1])),
                                                                                self.to_fp(v))
            return None
        if mnem == "ldc1":
            v = self.load(path, insn, self.address(path, ops[1]), 8)
            path.fp[freg(ops[0])] = self.to_fp(v) if v[0] in GP_KINDS else v
            return None
        if mnem == "sdc1":
            self.store(path, insn, self.address(path, ops[1]), self.fp(path, freg(ops[0])), 8)
            return None
        if any(freg(o) for o in ops):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        self.integer(path, insn)
        return None

    def integer(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("sd", "sw"):
            a = self.address(path, ops[1])
            if a[0] == "stack":
                path.stack[a[1]] = self.gpv(path, ops[0])
            return
        if mnem in ("ld", "lw", "lwu"):
            a = self.address(path, ops[1])
            size = 8 if mnem == "ld" else 4
            if a[0] == "constant":
                data = self.lib.read(a[1], size)
                v = ("known", int.from_bytes(data, "little"))
            elif a[0] == "stack":
                v = path.stack.get(a[1])
                if size == 4:
                    # A word of a double stored there: bits of it.
                    whole = v if v is not None else path.stack.get((a[1][0], a[1][1] - 4))
                    v = self.int_value(insn.addr, whole) if whole is not None and whole[0] not in ("known",) \
                        else v
                if v is None:
                    v = ("int", insn.addr, ())
            else:
                v = ("int", insn.addr, ())
            self.set_gp(path, ops[0], v)
            return
        if not ops or not greg(ops[0]):
            raise CheckError("%x %s: an instruction the check does not model" % (insn.addr, insn.text))
        v = None
        imms = [int(o, 0) for o in ops[1:] if re.match(r"^-?(0x[0-9a-f]+|\d+)$", o)]
        srcs = [self.gpv(path, o) for o in ops[1:] if greg(o)]
        if mnem == "lui":
            n = imms[0] << 16
            v = ("known", (n - (1 << 32) if n & (1 << 31) else n) & (2**64 - 1))
        elif mnem in ("li", "dli"):
            v = ("known", imms[0] & (2**64 - 1))
        elif mnem == "move":
            v = srcs[0]
        elif mnem in ("daddiu", "addiu", "daddu", "addu") and all(s[0] in ("known", "sp") for s in srcs) and \
                len(srcs) + len(imms) == 2 and sum(s[0] == "sp" for s in srcs) <= 1:
            total = sum(s[1] for s in srcs if s[0] == "known") + sum(imms)
            sp = [s for s in srcs if s[0] == "sp"]
            if sp:
                v = ("sp", sp[0][1], sp[0][2] + total)
            else:
                r = total
                if mnem in ("addiu", "addu"):
                    r &= 0xFFFFFFFF
                    r = r - (1 << 32) if r & (1 << 31) else r
                v = ("known", r & (2**64 - 1))
        if v is None:
            v = self.int_value(insn.addr, *srcs)
        self.set_gp(path, ops[0], v)


class Mips32(WordStack, Mips64):
    """32-bit little-endian MIPS (mipsel, the o32 ABI with 64-bit
    floating-point registers): a double argument in $f12, the second in
    $f14, the third on the stack at 16(sp); general registers of 32 bits, a
    stack frame of 4-byte words, a double moved through general registers a
    word at a time (mfc1/mfhc1, mtc1/mthc1)."""

    name = "mipsel"
    fp_args = ("f12", "f14")
    call_preserved = tuple("f%d" % i for i in range(20, 32))

    def step(self, path, insn):
        mnem, ops = insn.mnem, insn.ops
        if mnem in ("mfc1", "mfhc1"):
            self.set_gp(path, ops[0], ("half", self.fp(path, freg(ops[1])), 0 if mnem == "mfc1" else 1))
            return None
        if mnem in ("mtc1", "mthc1"):
            r = freg(ops[1])
            old = path.fp.get(r, ("undefined", r))
            halves = list(old[1:]) if old[0] == "pair" else [("half", old, 0), ("half", old, 1)]
            v = self.gpv(path, ops[0])
            halves[0 if mnem == "mtc1" else 1] = v if v[0] == "half" else ("word", v)
            path.fp[r] = ("pair",) + tuple(halves)  # its two words, read as one by fp()
            return None
        if mnem in ("sw", "lw") and MEM.match(ops[1]):
            a = self.address(path, ops[1])
            if a[0] == "constant" and mnem == "lw":
                self.set_gp(path, ops[0], ("known", int.from_bytes(self.lib.read(a[1], 4), "little")))
            elif a[0] == "stack":
                if mnem == "sw":
                    self.store(path, insn, a, self.gpv(path, ops[0]), 4)
                else:
                    self.set_gp(path, ops[0], self.load(path, insn, a, 4))
            elif mnem == "lw":
                self.set_gp(path, ops[0], ("int", insn.addr, ()))
            return None
        return super().step(path, insn)

    def fp(self, path, reg):
        v = super().fp(path, reg)
        return self.pair(*v[1:]) if v[0] == "pair" else v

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
