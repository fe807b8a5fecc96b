# SPDX-License-Identifier: MIT
"""Symbolic execution of a compiled function, along every path.

Each architecture (x86.py, aarch64.py, ...) reads its instructions into the
operations of this machine, which holds what they share: registers,
memory, paths, jump targets, addresses, the zero register.

Floating-point and vector registers hold floating-point nodes
(expressions.py) or vectors of bit-vector nodes (vectors.py); general
registers hold bit-vector nodes (bitvec.py), or ("sp", base, offset), an
address in the function's own stack frame.  Integer operations on values
built from the inputs are followed bit for bit; one on values that are
not (an element count, an address) gives a value known only by where it
was computed (bitvec.atom), or a constant where its operands are.

A path ends at a return, or where it jumps back to an instruction it has
run already (a loop: each iteration's body is explored once, unless
constants decide its branches).  Along it the machine collects the
floating-point operations (steps), what the function returns or stores to
memory outside its frame (results), its calls out, and the conditions on
the inputs its branches took (conds).
"""
import re
import struct

import bitvec as bv
import vectors as vx
from bitvec import BV
from expressions import make


def trail_items(trail, seen=None):
    """The items of a trail, newest first; with seen (a set of ids), only
    those of its links not in seen, which it adds there."""
    while trail is not None:
        if seen is not None:
            if id(trail) in seen:
                return
            seen.add(id(trail))
        yield trail[0]
        trail = trail[1]


class Path:
    """The machine's state on one path.  What it collects (the steps, the
    results, the calls out, the conditions) are trails, (item, earlier)
    links that the paths branching off share, so that a copy costs
    nothing."""

    def __init__(self):
        self.fp, self.gp, self.stack = {}, {}, {}
        self.step_trail = self.result_trail = self.call_trail = self.cond_trail = None
        self.clobbered = False  # a call may have written the stack frame
        self.flags = None  # what the condition flags were last set from, when known

    def copy(self):
        p = Path()
        p.clobbered, p.flags = self.clobbered, self.flags
        p.fp, p.gp, p.stack = dict(self.fp), dict(self.gp), dict(self.stack)
        p.step_trail, p.result_trail, p.call_trail = self.step_trail, self.result_trail, self.call_trail
        p.cond_trail = self.cond_trail
        return p

    @property
    def steps(self):
        return list(trail_items(self.step_trail))[::-1]

    @property
    def calls(self):
        return list(trail_items(self.call_trail))[::-1]

    def add_step(self, item):
        self.step_trail = (item, self.step_trail)

    def add_result(self, item):
        self.result_trail = (item, self.result_trail)

    def add_call(self, item):
        self.call_trail = (item, self.call_trail)

    def add_cond(self, item):
        self.cond_trail = (item, self.cond_trail)


class CheckError(ValueError):
    """What the check found that the model does not do, or cannot read."""


def is_sp(v):
    return isinstance(v, tuple) and v[0] == "sp"


def known(v):
    """The value of a constant general register value, else None."""
    return v.value if isinstance(v, BV) and v.is_const else None


class Machine:
    """The architecture-independent half.  A subclass reads instructions:
    step(path, insn) updates the path and returns None (go on), ("ret",),
    ("jump", addr), ("branch", addr[, taken[, next]]) (taken True or False
    where known, a 1-bit node where the inputs decide it, both ways if
    None; next, the instructions to the one after a delay slot) or
    ("call", name[, next])."""

    endian = "<"
    word = 8  # bytes in a general register
    # Set by subclasses: the return register, the argument registers of a
    # call to the software fma and the registers a call preserves.
    fp_return = None
    # (x and y arrive in the first two of fp_args.)
    fp_args = ()
    call_preserved = ()
    stack_register = "sp"
    gp_args = ()  # where a call's first integer arguments are
    zero_register = None  # a general register that reads as 0 (and ignores writes)
    # The mnemonics of jumps and branches (a regular expression), and which
    # operand names the target (objdump: "ADDR <name+off>").
    jumps = None
    target_operand = -1
    # How the truncating conversion to an integer treats what is out of
    # range (bitvec.convert): "x86" or "saturate".
    conversion = "saturate"
    # Whether a general register loaded from a known address takes what the
    # file holds there though the section is writable (the GOT, whose
    # entries for the library's own data keep their link-time addresses).
    reads_got = False

    def __init__(self, library):
        self.lib = library
        self.max_paths = 200000
        self.max_steps = 100000
        self.visited = set()
        self.tail_called = set()
        # The stack bases (see new_frame_base) each frame of the library's
        # own functions being run created, outermost first.
        self.frame_bases = [set()]

    # ---- shared reading ----
    def not_modelled(self, insn, what="an instruction the check does not model"):
        return CheckError("%x %s: %s" % (insn.addr, insn.text, what))

    def jump_targets(self, insn):
        if self.jumps is not None and self.jumps.match(insn.mnem) and insn.ops:
            m = re.match(r"^([0-9a-f]+)\b", insn.ops[self.target_operand])
            if m:
                return [int(m.group(1), 16)]
        return []

    def target(self, insn):
        """The address a jump or branch goes to."""
        return int(insn.ops[self.target_operand].split()[0], 16)

    def callee(self, insn, operand=-1):
        """The function a direct call names ("ADDR <name+off>")."""
        op = insn.ops[operand] if insn.ops else ""
        m = re.search(r"<([^>]+)>", op)
        return m.group(1).split("+")[0] if m else op

    # ---- values ----
    def fp(self, path, reg):
        return path.fp.get(reg, ("undefined", reg))

    def gp(self, path, reg):
        if reg == self.zero_register:
            return bv.c(8 * self.word, 0)
        v = path.gp.get(reg)
        if v is None:
            return bv.atom(8 * self.word, ("arg", reg))  # what it held on entry
        return v

    def set_gp(self, path, reg, value):
        if reg == self.zero_register or reg is None:
            return
        path.gp[reg] = value

    def imm(self, n, w=None):
        return bv.c(w or 8 * self.word, n)

    def int_of(self, v, w=None):
        """A general register's value, or any value, as a w-bit node."""
        w = w or 8 * self.word
        if is_sp(v):
            return bv.atom(w, ("address in the frame",) + tuple(v[1:]))
        if isinstance(v, BV):
            return bv.zx(w, v) if v.w < w else (bv.ext(v, 0, w) if v.w > w else v)
        if vx.is_vec(v) or isinstance(v, tuple):
            return vx.elements(v, w, w // 8)[0] if w >= 8 else bv.ext(vx.elements(v, 8, 1)[0], 0, w)
        raise ValueError("no integer value: %r" % (v,))

    def int_op(self, insn, f, *args):
        """An integer instruction's result, f applied to args (nodes):
        exact where an input of the kernel flows in, folded where every
        argument is a constant, else known only by where it was computed."""
        out = f(*args)
        if out.is_const or any(a.vars or a.taint for a in args):
            return out
        return bv.atom(out.w, ("at", insn.addr))

    def unmodelled(self, insn, w, *args):
        """The result of an integer instruction the reader does not follow
        bit for bit."""
        return bv.opaque(w, insn.addr, [self.int_of(a) if not isinstance(a, BV) else a for a in args])

    def const_bytes(self, data):
        """A constant from memory or immediates, as a node: a number when
        every 8-byte lane holds the same one, else a vector of its bytes."""
        lanes = [data[i:i + 8] for i in range(0, len(data), 8)]
        if len(data) % 8 == 0 and all(l == lanes[0] for l in lanes):
            return ("const", struct.unpack(self.endian + "Q", lanes[0])[0])
        order = "little" if self.endian == "<" else "big"
        if len(data) % 8 == 0:
            return vx.vec(64, (bv.c(64, int.from_bytes(data[i:i + 8], order)) for i in range(0, len(data), 8)))
        if len(data) % 4 == 0:
            return vx.vec(32, (bv.c(32, int.from_bytes(data[i:i + 4], order)) for i in range(0, len(data), 4)))
        return vx.vec(8 * len(data), (bv.c(8 * len(data), int.from_bytes(data, order)),))

    def const_bits(self, n, size=8):
        return self.const_bytes((n & ((1 << (8 * size)) - 1)).to_bytes(size, "little" if self.endian == "<" else "big"))

    def load_constant(self, addr, size):
        return self.const_bytes(self.lib.read(addr, size))

    def to_fp(self, value, size=8):
        """A floating-point register from a general register's value (its
        bits, unchanged)."""
        if is_sp(value):
            return ("undefined", "an address in a floating-point register")
        if isinstance(value, BV):
            n = self.int_of(value, 8 * size)
            if size == 8:
                return bv.as_float(n)
            return vx.vec(8 * size, (n,))
        return value

    def as_float(self, value, lanes=1):
        """What an arithmetic instruction on `lanes` lanes reads."""
        if isinstance(value, BV):
            value = self.to_fp(value)
        return vx.to_float(value, lanes)

    # ---- arithmetic ----
    def arith(self, path, insn, kind, *operands, lanes=1):
        operands = tuple(self.as_float(o, lanes) if not is_sp(o) else ("undefined", "an address") for o in operands)
        for o in operands:
            if o[0] in ("undefined",):
                raise CheckError("%s: %s of an undefined value (%s)" % (insn, kind, o[1:]))
        node = make(kind, *operands)
        path.add_step((insn.addr, insn.text, node))
        return node

    def negated(self, value, lanes):
        """value with the sign bit flipped: the value negated, exactly (how
        some code negates), where value is a floating-point node."""
        node = self.as_float(value, lanes)
        if node[0] not in ("undefined", "lanes", "vec"):
            return make("neg", node)
        return None

    def entry(self, path):
        """The scalar kernel's entry: x and y in their registers."""
        path.fp[self.fp_args[0]], path.fp[self.fp_args[1]] = ("x",), ("y",)
        self.entry_array(path)

    def entry_array(self, path):
        path.gp[self.stack_register] = ("sp", "entry", 0)

    def value_id(self, v):
        """A general register's value as part of a memory location's name."""
        if is_sp(v):
            return "sp"
        if isinstance(v, BV):
            if v.is_const:
                return "%#x" % v.value
            if v.op == "atom":
                name = v.args[0]
                return name[1] if name[0] == "arg" else "int@%x" % name[1] if name[0] == "at" else repr(name)
            if v.op == "opaque":
                return "int@%x" % v.args[0]
            return "(%s)" % bv.show(v)
        return repr(v)

    # ---- memory ----
    def locate(self, b, x, disp, scale=1):
        """The location base b + index x * scale + disp: the frame, a
        constant, or memory named by its parts."""
        xk = known(x)
        if is_sp(b) and xk is not None:
            return ("stack", self.stack_key(b, disp + xk * scale))
        bk = known(b)
        if bk is not None and xk is not None:
            return ("constant", (bk + xk * scale + disp) & ((1 << (8 * self.word)) - 1))
        if bk is None and not is_sp(b) and isinstance(b, BV) and b.op == "undef":
            raise CheckError("an address from an undefined value (%s)" % (b.args[0],))
        if scale == 1:
            return ("memory", "%s+%s%+d" % (self.value_id(b), self.value_id(x), disp))
        return ("memory", "%s+%s*%d%+d" % (self.value_id(b), self.value_id(x), scale, disp))

    def base_displacement(self, path, base_reg, disp):
        """base + disp, the commonest address form."""
        return self.locate(self.gp(path, base_reg), bv.c(8 * self.word, 0), disp)

    DISPLACED = re.compile(r"^(-?\d+)\((\w+)\)$")

    def displaced(self, path, op):
        """A memory operand written "DISP(BASE)" (MIPS, POWER, RISC-V), the
        reader naming the register (register())."""
        m = self.DISPLACED.match(op)
        if not m:
            raise ValueError("cannot read the operand %s" % op)
        return self.base_displacement(path, self.register(m.group(2)), int(m.group(1)))

    def register(self, name):
        """The general register an operand names (the readers' own names)."""
        return name

    def stack_key(self, base, offset):
        return (base[1], base[2] + offset)

    def offset(self, v, d):
        """A general register's value moved by a known amount."""
        if is_sp(v):
            return ("sp", v[1], v[2] + d)
        v = self.int_of(v)
        return bv.add(v, bv.c(v.w, d))

    # The frame: 4-byte cells, each a 32-bit node (or a half of an address
    # in the frame), keyed (base, offset).
    def cell_bytes(self, value, size):
        """value as `size` bytes, each cell's 32-bit node, lowest address
        first (the machine's byte order)."""
        if is_sp(value):
            return [("spw", value, k) for k in range(max(1, size // 4))]
        if isinstance(value, BV):
            n = self.int_of(value, 8 * size)
        else:
            elems = vx.elements(value, 8 * size, size) if size <= 8 else vx.elements(value, 64, size)
            if size <= 8:
                n = elems[0]
            else:
                words = []
                for e in elems:
                    words += self.words_of(e, 8)
                return words
        return self.words_of(n, size)

    def words_of(self, n, size):
        if size < 4:
            return [n]
        words = [bv.ext(n, 32 * k, 32) for k in range(size // 4)]
        return words if self.endian == "<" else words[::-1]

    def store(self, path, insn, address, value, width):
        """address: ("stack", key) or ("memory", key).  To memory: a result
        of the function, its lanes' value with the conditions its path
        took."""
        if address[0] == "stack":
            base, off = address[1]
            if width < 4 or off % 4:
                self.store_bytes(path, insn, base, off, value, width)
                return
            for k, wd in enumerate(self.cell_bytes(value, width)):
                path.stack[(base, off + 4 * k)] = wd
        else:
            if isinstance(value, BV) or is_sp(value):
                return  # an integer stored outside the frame: no result of the kernel
            self.add_result(path, (insn.addr, insn.text, value, width, path.cond_trail))

    # Called with each result as a path makes it (check.py's early stop).
    result_hook = None

    def add_result(self, path, item):
        """A result of the function: (address, text, value, width,
        conditions[, the lanes' store-mask bits])."""
        path.add_result(item)
        if self.result_hook is not None:
            self.result_hook(item)

    def store_bytes(self, path, insn, base, off, value, width):
        """A store of fewer than 4 bytes, or not on a cell's boundary: the
        cells it touches, merged."""
        n = self.int_of(value, 8 * width) if not is_sp(value) else None
        if n is None:
            raise CheckError("%s: an address stored across cells of the frame" % (insn,))
        lo = off - off % 4
        hi = off + width + (-(off + width)) % 4
        span = self.read_cells(path, insn, base, lo, hi - lo)
        byte = (off - lo) if self.endian == "<" else (hi - off - width)
        bits = span.w
        parts = []
        top = bits - 8 * (byte + width)
        if top:
            parts.append(bv.ext(span, 8 * (byte + width), top))
        parts.append(n)
        if byte:
            parts.append(bv.ext(span, 0, 8 * byte))
        acc = parts[0]
        for p in parts[1:]:
            acc = bv.cat(acc, p)
        for k, wd in enumerate(self.words_of(acc, hi - lo)):
            path.stack[(base, lo + 4 * k)] = wd

    def read_cells(self, path, insn, base, off, size):
        """The frame's bytes off .. off+size-1 (cells whole) as one node."""
        words = []
        for k in range(0, size, 4):
            key = (base, off + k)
            cell = path.stack.get(key)
            if cell is None:
                cell = self.unwritten(path, key)
            if isinstance(cell, tuple) and cell[0] == "spw":
                cell = bv.atom(32, ("address half", cell[1], cell[2]))
            words.append(cell)
        if self.endian != "<":
            words = words[::-1]
        acc = words[-1]
        for wd in reversed(words[:-1]):
            acc = bv.cat(acc, wd)
        return acc

    def unwritten(self, path, key):
        """A cell nothing on the path wrote: undefined, or what a call out
        may have put there."""
        base, off = key
        chunk = off - off % 8
        if path.clobbered:
            whole = bv.var(("load", "stack %r" % ((base, chunk),), 0))
            k = (off - chunk) // 4 if self.endian == "<" else 1 - (off - chunk) // 4
            return bv.ext(whole, 32 * k, 32)
        return bv.undef(32, "the frame at %r" % (key,))

    def load(self, path, insn, address, size, into="fp"):
        """`size` bytes at address: into a floating-point register (a node,
        or a vector) or into a general register ("gp": a node)."""
        kind, key = address
        if kind == "stack":
            base, off = key
            if size == self.word:
                cells = [path.stack.get((base, off + 4 * k)) for k in range(max(1, size // 4))]
                if all(isinstance(c, tuple) and c[0] == "spw" and c[1] == cells[0][1] and c[2] == k
                       for k, c in enumerate(cells)):
                    return cells[0][1]  # an address in the frame, read back
            if off % 4 == 0 and size % 8 == 0 and size >= 8:
                # Whole 64-bit lanes, each from its two cells.
                lanes = tuple(self.read_cells(path, insn, base, off + 8 * k, 8) for k in range(size // 8))
                if into == "gp":
                    return bv.cat_all(lanes) if len(lanes) > 1 else lanes[0]
                return bv.as_float(lanes[0]) if size == 8 else vx.vec(64, lanes)
            lo = off - off % 4
            hi = off + size + (-(off + size)) % 4
            span = self.read_cells(path, insn, base, lo, hi - lo)
            byte = (off - lo) if self.endian == "<" else (hi - off - size)
            n = bv.ext(span, 8 * byte, 8 * size)
            if into == "gp":
                return n
            return self.fp_value(n, size)
        if kind == "constant":
            if into == "gp":
                data = self.lib.read(key, size) if self.reads_got else self.lib.constant_at(key, size)
                if data is None:
                    return bv.atom(8 * self.word, ("memory at", key))
                return bv.c(8 * size, int.from_bytes(data, "little" if self.endian == "<" else "big"))
            return self.load_constant(key, size)
        if into == "gp":
            return bv.atom(8 * self.word, ("memory", key))
        if size < 8:
            return vx.vec(8 * size, (bv.ext(bv.float_bits(("load", key), 0), 0, 8 * size),))
        return ("load", key)

    def fp_value(self, n, size):
        """A node of `size` bytes read into a floating-point register."""
        if size == 8:
            return bv.as_float(n)
        if size < 8:
            return vx.vec(8 * size, (n,))
        return vx.vec(64, (bv.ext(n, 64 * k, 64) for k in range(size // 8)))

    def copy_frame(self, path, dst, src, size):
        """Copies size bytes of the frame from key src to key dst, cell by
        cell (else False: nothing done): a cell nothing wrote stays
        unwritten."""
        if path.clobbered or size % 4 or dst[1] % 4 or src[1] % 4 or \
                (dst[0] == src[0] and abs(dst[1] - src[1]) < size):
            return False  # a partial cell, or an overlap (which memcpy leaves undefined)
        cells = [path.stack.get((src[0], src[1] + k)) for k in range(0, size, 4)]
        for k, cell in zip(range(0, size, 4), cells):
            if cell is None:
                path.stack.pop((dst[0], dst[1] + k), None)
            else:
                path.stack[(dst[0], dst[1] + k)] = cell
        return True

    def clobber_calls(self, path, keep):
        for r in list(path.fp):
            if r not in keep:
                path.fp[r] = ("undefined", "clobbered by a call")

    def new_frame_base(self, path, name):
        """The stack pointer becomes the start of a new base, name (its
        offsets no longer known from the old one's: x86 aligns it)."""
        self.frame_bases[-1].add(name)
        path.gp[self.stack_register] = ("sp", name, 0)

    # ---- paths ----
    def run(self, name, path, follow=(), merge=False):
        """Explores every path of function name from path; returns the
        finished paths as (how, path), how "ret", "loop" or "merged".
        A path that comes back to an instruction it ran ends there ("loop":
        each iteration of a loop is explored once), unless every branch
        since was decided by constants (a loop of known trip count runs in
        full).  With merge, a path that reaches a jump's target in a state
        (its registers, stack frame and known flags, and whether a call out
        may have written the frame) another path had there already goes no
        further: from there on it would do the same."""
        body = self.lib.function(name)
        if body is None:
            raise CheckError("no function %s in %s" % (name, self.lib.path))
        indices = self.__dict__.setdefault("_indices", {})
        if name not in indices:
            indices[name] = {insn.addr: i for i, insn in enumerate(body)}
        index = indices[name]
        done = []
        # Each path: where it is, its state, the instructions it ran (each
        # with the count of undecided branches it had taken there), that
        # count, and how many instructions it ran.
        todo = [(0, path, {}, 0, 0)]
        count = 0
        states = set()
        targets = self.targets(name, body) if merge else ()
        live, universe = self.liveness(name, body, nested=len(self.frame_bases) > 1) if merge else (None, None)
        visited = self.visited
        while todo:
            i, p, seen, undecided, ran = todo.pop()
            while True:
                if i >= len(body):
                    raise CheckError("%s: a path runs past the end of the function" % name)
                insn = body[i]
                if ran > self.max_steps:
                    raise CheckError("%s: a path runs more than %d instructions" % (name, self.max_steps))
                if insn.addr in seen and seen[insn.addr] != undecided:
                    done.append(("loop", p))
                    break
                seen[insn.addr] = undecided
                ran += 1
                visited.add(insn.addr)
                if insn.addr in targets:
                    if live is None:
                        fp, gp = p.fp.items(), p.gp.items()
                    else:
                        here = live[insn.addr]
                        fp = [(r, v) for r, v in p.fp.items() if r in here or r not in universe]
                        gp = [(r, v) for r, v in p.gp.items() if r in here or r not in universe]
                    key = (insn.addr, p.clobbered, p.flags, frozenset(fp), frozenset(gp),
                           frozenset(p.stack.items()))
                    if key in states:
                        done.append(("merged", p))
                        break
                    states.add(key)
                try:
                    ctl = self.step(p, insn)
                except CheckError:
                    raise
                except (ValueError, KeyError, IndexError) as e:
                    raise CheckError("%s: %x %s: %s" % (name, insn.addr, insn.text, e))
                if ctl is None:
                    i += 1
                    continue
                what = ctl[0]
                if what == "ret":
                    done.append(("ret", p))
                    break
                if what == "call":
                    after = i + (ctl[2] if len(ctl) > 2 else 1)  # past a delay slot, if any
                    if self.is_local(ctl[1]):
                        # One of the library's own functions (unoptimised
                        # code calls its helpers): run through, each of its
                        # returns a way on.
                        returned, ended = self.call_local(p, ctl[1], follow, merge)
                        # The helper's paths that end inside it (a loop, a
                        # merge) end here: what they did is checked too.
                        done += ended
                        if not returned:
                            if not ended:
                                done.append(("loop", p))
                            break
                        for q in returned[1:]:
                            todo.append((after, q, dict(seen), undecided, ran))
                        p = returned[0]
                    else:
                        self.call(p, insn, ctl[1])
                    i = after
                    continue
                target = ctl[1]
                callee = self.lib.name_at(target) if what == "jump" and target not in index else None
                if callee in follow or (callee and self.is_local(callee)):
                    # A tail call of the library's own function: its returns
                    # are this one's, and its instructions checked as this
                    # one's.
                    self.tail_called.add(callee)
                    for how, q in self.run(callee, p, follow, merge):
                        done.append((how, q))
                    break
                if callee:  # a tail call: the callee returns for the function
                    self.call(p, insn, callee)
                    done.append(("ret", p))
                    break
                if target not in index:
                    raise CheckError("%s: %x %s: a jump out of the function" % (name, insn.addr, insn.text))
                if what == "branch":
                    taken = ctl[2] if len(ctl) > 2 else None
                    after = i + (ctl[3] if len(ctl) > 3 else 1)  # past a delay slot, if any
                    cond = None
                    if isinstance(taken, BV):
                        if taken.is_const:
                            taken = bool(taken.value)
                        else:
                            cond, taken = taken, None
                    if taken is False:
                        i = after
                        continue
                    if taken is None:
                        count += 1
                        if count > self.max_paths:
                            raise CheckError("%s: more than %d paths" % (name, self.max_paths))
                        undecided += 1
                        other = p.copy()
                        if cond is not None and (cond.vars or cond.taint):
                            # The inputs decide it: each way records its condition.
                            p.add_cond((cond, True, insn.addr))
                            other.add_cond((cond, False, insn.addr))
                        todo.append((after, other, dict(seen), undecided, ran))
                i = index[target]
        return done

    def unvisited(self, name):
        """The instructions of function name, and of the functions it
        tail-calls, that no path ran, padding aside."""
        names = [name] + sorted(self.tail_called - {name})
        return [insn for n in names for insn in self.lib.function(n)
                if insn.addr not in self.visited and not self.padding(insn)]

    def padding(self, insn):
        return insn.mnem.startswith("nop") or insn.mnem in ("int3", "ud2", "data16", "cs", ".long", ".word", "udf") \
            or insn.text.replace(" ", "") in ("xchg%ax,%ax", "orir2,r2,0")

    # ---- which registers a path may still read ----
    def reg_uses(self, insn):
        """The registers insn may read, and those it sets (liveness), as
        the reader models it; None: the reader does not say (every register
        counts as read)."""
        return None

    def flow(self, insn):
        """Where control goes after insn: ("next",), ("jump", target),
        ("branch", target), ("ret",), ("call",) or ("out",) (a jump out of
        the function)."""
        return ("next",)

    def in_fp_file(self, name):
        """Whether a register is kept in the floating-point file (path.fp),
        which a call out clobbers."""
        return True

    # The registers a return may hand back to a caller that is the
    # library's own function; the functions the check starts at return
    # nothing it reads.
    ret_reads = ()

    def liveness(self, name, body, nested=False):
        """For each instruction of function name, the registers of the
        universe (those the reader tracks) a path may read from there on
        before setting them; merges compare only those (a register no path
        reads again may differ).  (None, None) where the reader does not
        tell."""
        cache = self.__dict__.setdefault("_liveness", {})
        if (name, nested) in cache:
            return cache[(name, nested)]
        infos = [self.reg_uses(insn) for insn in body]
        if any(i is None for i in infos):
            cache[(name, nested)] = (None, None)
            return cache[(name, nested)]
        ret_reads = frozenset(self.ret_reads if nested else ())
        universe = set(ret_reads)
        for uses, defs in infos:
            universe |= uses | defs
        universe = frozenset(universe)
        index = {insn.addr: i for i, insn in enumerate(body)}
        succs = []
        for i, insn in enumerate(body):
            f = self.flow(insn)
            nxt = [i + 1] if i + 1 < len(body) else []
            if f[0] == "next":
                succs.append((nxt, frozenset()))
            elif f[0] == "call":
                callee = f[1] if len(f) > 1 else None
                if callee is None or self.is_local(callee):
                    succs.append((nxt, universe))  # the library's own function: any register read
                else:
                    # A call out reads its arguments and clobbers the rest (call()).
                    reads = frozenset(self.fp_args) if callee.split("@")[0] in ("__kcos_fma", "__kcos_fms") \
                        else frozenset(self.gp_args)  # (memset and memcpy within the frame)
                    succs.append(("call-out", reads))
            elif f[0] == "ret":
                succs.append(([], ret_reads))
            elif f[0] in ("jump", "branch"):
                t = [index[f[1]]] if f[1] in index else []
                extra = frozenset()
                if f[1] not in index:  # a tail call: the library's function reads anything
                    callee = self.lib.name_at(f[1])
                    extra = universe if callee is None or self.is_local(callee) else ret_reads
                succs.append((t + (nxt if f[0] == "branch" else []), extra))
            else:
                succs.append(([], universe))
        live_in = [frozenset()] * len(body)
        changed = True
        while changed:
            changed = False
            for i in range(len(body) - 1, -1, -1):
                targets_, extra = succs[i]
                uses, defs = infos[i]
                if targets_ == "call-out":
                    # reads its arguments; what it clobbers is set anew after it
                    after = live_in[i + 1] if i + 1 < len(body) else frozenset()
                    # (it keeps the general registers and call_preserved)
                    kept = {r for r in after if r in self.call_preserved or not self.in_fp_file(r)}
                    new = frozenset(uses | extra | kept)
                    if new != live_in[i]:
                        live_in[i] = new
                        changed = True
                    continue
                out = set(extra)
                for j in targets_:
                    out |= live_in[j]
                new = frozenset(uses | (out - defs))
                if new != live_in[i]:
                    live_in[i] = new
                    changed = True
        cache[(name, nested)] = ({insn.addr: live_in[i] for i, insn in enumerate(body)}, universe)
        return cache[(name, nested)]

    def targets(self, name, body):
        """The addresses jumps of function name lead to (where paths meet)."""
        cache = self.__dict__.setdefault("_targets", {})
        if name not in cache:
            out = set()
            for insn in body:
                for t in self.jump_targets(insn):
                    out.add(t)
            cache[name] = out
        return cache[name]

    # What a call does to the stack pointer until the callee returns (x86:
    # the return address).
    call_pushes = 0

    def is_local(self, target):
        name = target.split("@")[0]
        return "@" not in target and name not in ("__kcos_fma", "__kcos_fms") and self.lib.function(name) is not None

    def call_local(self, path, target, follow, merge=False):
        """The library's function target, called with path's state: the
        paths on which it returns, and those that end inside it, as
        (how, path) (a loop; with merge, a path that reached a state
        another had: its way on is that one's)."""
        q = path.copy()
        sp = self.stack_register
        caller_sp = q.gp.get(sp, ("arg",))
        if self.call_pushes and is_sp(caller_sp):
            q.gp[sp] = ("sp", caller_sp[1], caller_sp[2] - self.call_pushes)
        out, ended = [], []
        self.frame_bases.append(set())
        try:
            finished = self.run(target, q, follow, merge)
        finally:
            created = self.frame_bases.pop()
        # The frames the helper and its callees built (below the caller's
        # stack pointer, or at a base one of them aligned anew) are gone
        # once it returns: nothing reads them again (a read would find an
        # undefined value, and fail).  Bases an enclosing frame uses stay.
        dead = created - set().union(*self.frame_bases)
        for how, r in finished:
            if how != "ret":
                ended.append((how, r))
                continue
            if self.call_pushes and is_sp(r.gp.get(sp, ("arg",))):
                base = r.gp[sp]
                r.gp[sp] = ("sp", base[1], base[2] + self.call_pushes)
            if is_sp(caller_sp) and not r.clobbered:
                r.stack = {k: v for k, v in r.stack.items()
                           if k[0] not in dead and not (k[0] == caller_sp[1] and k[1] < caller_sp[2])}
            out.append(r)
        return out, ended

    def call(self, path, insn, target):
        """A call out of the library: the software fma returns its node; any other call
        (memcpy, feraiseexcept) returns nothing of interest.  Either way the
        call-clobbered floating-point registers are lost; a call that may
        write memory (anything but the software fma and feraiseexcept) loses
        the stack frame's cells too."""
        name = target.split("@")[0]
        result = None
        args = [self.gp(path, r) for r in self.gp_args]
        if name == "memset" and len(args) == 3 and is_sp(args[0]) and known(args[1]) is not None \
                and known(args[2]) is not None:
            # Clears (or fills) a part of the frame and nothing else: an
            # unoptimised build's zero-initialised union.  No call of the
            # kernel's arithmetic.
            word = bv.c(32, (known(args[1]) & 0xFF) * 0x01010101)
            for k in range(0, known(args[2]), 4):
                self.store(path, insn, ("stack", self.stack_key(args[0], k)), word, 4)
            self.clobber_calls(path, self.call_preserved)
            return
        if name == "memcpy" and len(args) == 3 and is_sp(args[0]) and is_sp(args[1]) and known(args[2]) is not None \
                and self.copy_frame(path, self.stack_key(args[0], 0), self.stack_key(args[1], 0), known(args[2])):
            # A copy within the frame and nothing else: how unoptimised
            # code passes a vector in memory.  No call of the kernel's
            # arithmetic.
            self.clobber_calls(path, self.call_preserved)
            return
        path.add_call("%x %s" % (insn.addr, insn.text))
        if name in ("__kcos_fma", "__kcos_fms"):
            a, b, c = (self.fp(path, r) for r in self.fp_args)
            result = self.arith(path, insn, "fma" if name == "__kcos_fma" else "fms", a, b, c)
        elif name != "feraiseexcept":
            path.clobbered = True
            for key in list(path.stack):
                base, off = key
                chunk = off - off % 8
                whole = bv.var(("load", "stack %r after %x" % ((base, chunk), insn.addr), 0))
                k = (off - chunk) // 4 if self.endian == "<" else 1 - (off - chunk) // 4
                path.stack[key] = bv.ext(whole, 32 * k, 32)
        self.clobber_calls(path, self.call_preserved)
        if result is not None:
            path.fp[self.fp_return] = result

