# SPDX-License-Identifier: MIT
"""Symbolic execution of a compiled function, along every path.

Each architecture (x86.py, aarch64.py, ...) reads its instructions into the
operations of this machine.  Registers hold expression nodes
(expressions.py) for floating-point and vector registers, and for the
general registers one of
  ("known", n)           an integer the code built from immediates
  ("copy", node)         the bits of a floating-point value, moved over
  ("sp", base, offset)   an address in the function's own stack frame
  ("int", pc, inputs)    anything else, computed at pc from the bits of
                         the floating-point values `inputs`
  ("arg", name)          what the register held on entry
  ("half", node, k)      half k (0 low, 1 high) of a double's bits (the
                         32-bit targets)
A path ends at a return, or where it jumps back to an instruction it has
run already (a loop: each iteration's body is explored once, unless
integers the code built from immediates decide its branches).  Along it
the machine collects the floating-point operations (steps) and what the
function returns or stores to memory outside its frame (results).
"""
import struct

from expressions import NEGATIVE_ZERO, bits, const, is_bits, make, select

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
    results, the calls out) are trails, (item, earlier) links that the
    paths branching off share, so that a copy costs nothing."""

    def __init__(self):
        self.fp, self.gp, self.stack = {}, {}, {}
        self.step_trail = self.result_trail = self.call_trail = None
        self.clobbered = False  # a call may have written the stack frame
        self.flags = None  # what the condition flags were last set from, when known

    def copy(self):
        p = Path()
        p.clobbered, p.flags = self.clobbered, self.flags
        p.fp, p.gp, p.stack = dict(self.fp), dict(self.gp), dict(self.stack)
        p.step_trail, p.result_trail, p.call_trail = self.step_trail, self.result_trail, self.call_trail
        return p

    @property
    def steps(self):
        return list(trail_items(self.step_trail))[::-1]

    @property
    def results(self):
        return list(trail_items(self.result_trail))[::-1]

    @property
    def calls(self):
        return list(trail_items(self.call_trail))[::-1]

    def add_step(self, item):
        self.step_trail = (item, self.step_trail)

    def add_result(self, item):
        self.result_trail = (item, self.result_trail)

    def add_call(self, item):
        self.call_trail = (item, self.call_trail)


class CheckError(ValueError):
    """What the check found that the model does not do, or cannot read."""


class Machine:
    """The architecture-independent half: values, memory, paths.  A
    subclass reads instructions: step(path, insn) updates the path and
    returns None (go on), ("ret",), ("jump", addr), ("branch", addr[,
    taken[, next]]) (taken True or False where known, both ways if None;
    next, the instructions to the one after a delay slot) or ("call",
    name[, next])."""

    endian = "<"
    # Set by subclasses: the return register, the argument registers of a
    # call to the software fma and the registers a call preserves.
    fp_return = None
    # (x and y arrive in the first two of fp_args.)
    fp_args = ()
    call_preserved = ()
    stack_register = "sp"
    gp_args = ()  # where a call's first integer arguments are

    def __init__(self, library):
        self.lib = library
        self.max_paths = 200000
        self.max_steps = 100000
        self.visited = set()
        self.tail_called = set()
        # The stack bases (see new_frame_base) each frame of the library's
        # own functions being run created, outermost first.
        self.frame_bases = [set()]

    # ---- values ----
    def fp(self, path, reg):
        return path.fp.get(reg, ("undefined", reg))

    def gp(self, path, reg):
        return path.gp.get(reg, ("arg", reg))

    def const_bytes(self, data):
        """A constant from memory or immediates, as a node: a number when
        every 8-byte lane holds the same one, else a vector of bits."""
        lanes = [data[i:i + 8] for i in range(0, len(data), 8)]
        if len(data) % 8 == 0 and all(l == lanes[0] for l in lanes):
            return ("const", struct.unpack(self.endian + "Q", lanes[0])[0])
        return ("vconst", data.hex())

    def const_bits(self, n, size=8):
        return self.const_bytes((n & ((1 << (8 * size)) - 1)).to_bytes(size, "little" if self.endian == "<" else "big"))

    def load_constant(self, addr, size):
        return self.const_bytes(self.lib.read(addr, size))

    def int_value(self, pc, *values):
        """A general register's value computed from values (general
        register values or floating-point nodes) by integer arithmetic."""
        inputs = set()
        for v in values:
            if v[0] == "copy":
                inputs.add(v[1])
            elif v[0] == "int":
                inputs.update(v[2])
            elif v[0] == "half":  # a word of a double, or of a general register's value
                if v[1][0] in GP_KINDS:
                    inputs.update(self.int_value(pc, v[1])[2])
                else:
                    inputs.add(v[1])
            elif v[0] in ("known", "sp", "arg"):
                pass
            elif v[0] == "bits":
                inputs.update(v[1])
            elif v[0] in ("mask", "const", "vconst"):
                pass
            else:
                inputs.add(v)
        return ("int", pc, tuple(sorted(inputs, key=repr)))

    def to_fp(self, value, size=8):
        """A floating-point register from a general register's value."""
        if value[0] == "copy":
            return value[1]
        if value[0] == "known":
            return self.const_bits(value[1], size)
        if value[0] == "int":
            return bits(*value[2])
        if value[0] == "half":
            return self.to_fp(value[1]) if value[1][0] in GP_KINDS else bits(value[1])
        return ("undefined", value)

    def to_gp(self, node):
        """A general register from a floating-point register, unchanged."""
        if node[0] == "const":
            return ("known", node[1])
        return ("copy", node)

    # ---- arithmetic ----
    def arith(self, path, insn, kind, *operands):
        # A value read back from memory where a general register stored it.
        operands = tuple(self.to_fp(o) if o[0] in GP_KINDS else o for o in operands)
        for o in operands:
            if o[0] in ("undefined", "vconst", "mask"):
                raise CheckError("%s: %s of %s" % (insn, kind, o[0] if o[0] != "undefined" else "an undefined value (%s)" % (o[1],)))
        node = make(kind, *operands)
        path.add_step((insn.addr, insn.text, node))
        return node

    def logic(self, op, a, b, mask_a=False, mask_b=False):
        """and / andnot (a & ~b... see op) / or / xor of two register
        values: a lane-wise choice when one is a comparison's mask and the
        other a floating-point value, else bits."""
        a, b = (self.to_fp(v) if v[0] in GP_KINDS else v for v in (a, b))
        am, bm = a[0] == "mask" or mask_a, b[0] == "mask" or mask_b
        fa, fb = not is_bits(a) and a[0] not in ("vconst", "undefined"), \
            not is_bits(b) and b[0] not in ("vconst", "undefined")
        zero = const(0.0)
        if op in ("and", "andn_a", "andn_b"):
            # andn_a: ~a & b; andn_b: a & ~b.
            if am and fb and op != "andn_b":
                return select(b, zero)
            if bm and fa and op != "andn_a":
                return select(a, zero)
            if am and bm:
                return ("mask",)
        if op in ("or", "xor") and am and bm:
            return ("mask",)
        if op == "xor" and NEGATIVE_ZERO in (a, b):
            # The sign bit flipped: the value negated, exactly (how
            # unoptimised code negates a vector).
            other = b if a == NEGATIVE_ZERO else a
            if other[0] not in ("mask", "vconst", "undefined"):
                return make("neg", other)
        return bits(a, b)

    def rearranged(self, *values):
        """What an integer or shuffle instruction makes of values: a mask
        from masks (moved, widened, combined with zeros), else bits."""
        values = [self.to_fp(v) if v[0] in GP_KINDS else v for v in values]
        if any(v[0] == "mask" for v in values) and \
                all(v[0] == "mask" or v == const(0.0) or v[0] == "vconst" for v in values):
            return ("mask",)
        return bits(*values)

    def entry(self, path):
        """The scalar kernel's entry: x and y in their registers."""
        path.fp[self.fp_args[0]], path.fp[self.fp_args[1]] = ("x",), ("y",)
        self.entry_array(path)

    def entry_array(self, path):
        path.gp[self.stack_register] = ("sp", "entry", 0)

    def value_id(self, v):
        """A general register's value as part of a memory location's name."""
        return {"known": lambda: "%#x" % v[1], "arg": lambda: v[1], "sp": lambda: "sp",
                "int": lambda: "int@%x" % v[1]}.get(v[0], lambda: repr(v))()

    # ---- memory ----
    def locate(self, b, x, disp):
        """The location base b + index x + disp: the frame, a constant, or
        memory named by its parts."""
        if b[0] == "sp" and x == ("known", 0):
            return ("stack", self.stack_key(b, disp))
        if b[0] == "known" and x[0] == "known":
            return ("constant", b[1] + x[1] + disp)
        return ("memory", "%s+%s%+d" % (self.value_id(b), self.value_id(x), disp))

    def stack_key(self, base, offset):
        return (base[1], base[2] + offset)

    def store(self, path, insn, address, value, width):
        """address: ("stack", key) or ("memory", key).  A vector stored to
        the stack can be read back lane by lane: each 8 bytes of it hold
        the same node."""
        if address[0] == "stack":
            base, offset = address[1]
            for k in range(0, max(width, 8), 8):
                path.stack[(base, offset + k)] = value
        else:
            path.add_result((insn.addr, insn.text, value, width))

    def load(self, path, insn, address, size):
        kind, key = address
        if kind == "stack":
            if key in path.stack:
                return path.stack[key]
            return ("load", "stack %r" % (key,)) if path.clobbered else ("undefined", "stack %r" % (key,))
        if kind == "constant":
            return self.load_constant(key, size)
        return ("load", key)

    def copy_frame(self, path, dst, src, size):
        """Copies size bytes of the frame from key src to key dst, if the
        frame's cells allow it exactly (else False: nothing done)."""
        return False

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
        since was decided by integers the code built from immediates (a
        loop of known trip count runs in full).  With merge, a path that
        reaches a jump's target in a state (its registers, stack frame and
        known flags, and whether a call out may have written the frame)
        another path had there already goes no further: from there on it
        would do the same."""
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
                    key = (insn.addr, p.clobbered, p.flags, frozenset(p.fp.items()), frozenset(p.gp.items()),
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
                    if taken is False:
                        i = after
                        continue
                    if taken is None:
                        count += 1
                        if count > self.max_paths:
                            raise CheckError("%s: more than %d paths" % (name, self.max_paths))
                        undecided += 1
                        todo.append((after, p.copy(), dict(seen), undecided, ran))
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
        if self.call_pushes and caller_sp[0] == "sp":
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
            if self.call_pushes and r.gp.get(sp, ("arg",))[0] == "sp":
                base = r.gp[sp]
                r.gp[sp] = ("sp", base[1], base[2] + self.call_pushes)
            if caller_sp[0] == "sp" and not r.clobbered:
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
        if name == "memset" and len(args) == 3 and args[0][0] == "sp" and args[1][0] == args[2][0] == "known":
            # Clears (or fills) a part of the frame and nothing else: an
            # unoptimised build's zero-initialised union.  No call of the
            # kernel's arithmetic.
            word = ("known", (args[1][1] & 0xFF) * 0x01010101)
            for k in range(0, args[2][1], 4):
                self.store(path, insn, ("stack", self.stack_key(args[0], k)), word, 4)
            self.clobber_calls(path, self.call_preserved)
            return
        if name == "memcpy" and len(args) == 3 and args[0][0] == args[1][0] == "sp" and args[2][0] == "known" \
                and self.copy_frame(path, self.stack_key(args[0], 0), self.stack_key(args[1], 0), args[2][1]):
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
                path.stack[key] = ("load", "stack %r after %x" % (key, insn.addr))
        self.clobber_calls(path, self.call_preserved)
        if result is not None:
            path.fp[self.fp_return] = result


GP_KINDS = ("known", "copy", "int", "sp", "arg", "half")


class WordStack:
    """A stack frame of 4-byte words (a mixin before Machine), for 32-bit
    targets and for code that writes a double's words one at a time: a word
    is ("word", value) for a 4-byte general register's value, ("half", v,
    k) for half k (0 low, 1 high) of an 8-byte value v (a node, or a
    general register's value); 8 bytes read back from the two halves of
    one value are that value."""

    def store(self, path, insn, address, value, width):
        if address[0] != "stack":
            return super().store(path, insn, address, value, width)
        base, off = address[1]
        if width == 4:
            path.stack[(base, off)] = value if value[0] == "half" else ("word", value)
            return
        for k in range(0, max(width, 8), 8):
            path.stack[(base, off + k)] = ("half", value, 0)
            path.stack[(base, off + k + 4)] = ("half", value, 1)

    def load(self, path, insn, address, size):
        if address[0] != "stack":
            return super().load(path, insn, address, size)
        base, off = address[1]
        if size == 4:
            cell = path.stack.get((base, off))
            if cell is None:
                return ("int", insn.addr if insn else 0, ())
            return cell[1] if cell[0] == "word" else cell
        return self.pair(path.stack.get((base, off)), path.stack.get((base, off + 4)), path, (base, off))

    def copy_frame(self, path, dst, src, size):
        """Word by word: a word nothing wrote stays unwritten (read, it
        is undefined: not once a call out may have written the frame)."""
        if path.clobbered or size % 4 or (dst[0] == src[0] and abs(dst[1] - src[1]) < size):
            return False  # a partial word, or an overlap (which memcpy leaves undefined)
        words = [path.stack.get((src[0], src[1] + k)) for k in range(0, size, 4)]
        for k, w in zip(range(0, size, 4), words):
            if w is None:
                path.stack.pop((dst[0], dst[1] + k), None)
            else:
                path.stack[(dst[0], dst[1] + k)] = w
        return True

    def pair(self, lo, hi, path=None, where=None):
        """The double whose low and high words are lo and hi (cells)."""
        if lo is None or hi is None:
            if path is not None and path.clobbered:
                return ("load", "stack %r" % (where,))
            return ("undefined", "stack %r" % (where,))
        if lo[0] == "half" and hi[0] == "half" and lo[1] == hi[1] and (lo[2], hi[2]) == (0, 1):
            return lo[1]
        words = [c[1] if c[0] == "word" else c for c in (lo, hi)]
        if all(w[0] == "known" for w in words):
            return self.const_bits((words[1][1] << 32) | (words[0][1] & 0xFFFFFFFF))
        return bits(*(self.to_fp(w) for w in words if w[0] != "known"))
