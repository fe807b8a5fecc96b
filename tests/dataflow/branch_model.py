# SPDX-License-Identifier: MIT
"""The kernel's branches, as the check compares the compiled integer path
with them.

The thresholds and split-term constants are read from the branch model,
lib/libm/src/internal/k_cos_branches.h, the one the kernel, its batch
form, the proofs and the tests are built from; the coefficients from
k_cos_coefficients.h.  Nothing is executed.  The rule they fill in is the
kernel's published one (docs/contract.md): with ix the high word of |x|,

  ix < kTinyBelow          the result is 1 (the scalar kernel), or the
                           lane is evaluated as x = y = 0 (the batch form)
  ix < kNarrowBelow        qx = 0
  ix <= kFixedSplitAbove   qx: high word ix - kQuarterStep, low word 0
  otherwise                qx: high word kFixedSplitHighWord, low word 0

and the published values are written below once, on their own, so that a
change to the header is caught too, not only code that disagrees with
it."""
import re

# The kernel's published thresholds and split term (docs/contract.md):
# |x| < 2^-27 is tiny, the narrow branch ends at 0x1.33333p-2, the split
# term is |x|/4 with its low word cleared (the exponent lowered by 2),
# and 0.28125 from 0x1.90001p-1 on.
PUBLISHED = {
    "kTinyBelow": 0x3E400000,
    "kNarrowBelow": 0x3FD33333,
    "kFixedSplitAbove": 0x3FE90000,
    "kQuarterStep": 0x00200000,
    "kFixedSplitHighWord": 0x3FD20000,
}
COEFFICIENTS = ("C1", "C2", "C3", "C4", "C5", "C6")


def integer_expression(text):
    """The value of a C integer constant expression of literals, + - * and
    parentheses (the form the headers write constants in)."""
    tokens = re.findall(r"0[xX][0-9a-fA-F]+[uUlL]*|\d+[uUlL]*|[-+*()]", text)
    if "".join(tokens) != re.sub(r"\s+", "", text):
        raise ValueError("not a constant expression: %r" % text)
    pos = [0]

    def peek():
        return tokens[pos[0]] if pos[0] < len(tokens) else None

    def take():
        pos[0] += 1
        return tokens[pos[0] - 1]

    def atom():
        t = take()
        if t == "(":
            v = expr()
            if take() != ")":
                raise ValueError("unbalanced: %r" % text)
            return v
        if t == "-":
            return -atom()
        return int(t.rstrip("uUlL"), 0)

    def term():
        v = atom()
        while peek() == "*":
            take()
            v *= atom()
        return v

    def expr():
        v = term()
        while peek() in ("+", "-"):
            v = v + term() if take() == "+" else v - term()
        return v
    v = expr()
    if peek() is not None:
        raise ValueError("left over in %r" % text)
    return v


def header_constants(path, names):
    """The constexpr integers `names` as the header defines them."""
    with open(path) as f:
        text = f.read()
    out = {}
    for name in names:
        m = re.search(r"constexpr\s+[\w:]+\s+%s\s*=\s*([^;]+);" % name, text)
        if not m:
            raise ValueError("%s defines no %s" % (path, name))
        out[name] = integer_expression(m.group(1))
    return out


def coefficients(path):
    """The coefficients C1..C6 (and `one`) as doubles, from their bit
    patterns in k_cos_coefficients.h."""
    import struct
    with open(path) as f:
        text = f.read()
    out = {}
    for name in COEFFICIENTS + ("one",):
        m = re.search(r"constexpr\s+double\s+%s\s*=\s*kcos_bit_cast<double>\(u_int64_t\{(0x[0-9A-Fa-f]+)\}\)"
                      % name, text)
        if not m:
            raise ValueError("%s defines no %s as a bit pattern" % (path, name))
        out[name] = struct.unpack("<d", struct.pack("<Q", int(m.group(1), 16)))[0]
    return out


class BranchModel:
    """The branch rule with a set of constants (PUBLISHED's names)."""

    def __init__(self, constants):
        self.constants = dict(constants)
        self.tiny_below = constants["kTinyBelow"]
        self.narrow_below = constants["kNarrowBelow"]
        self.fixed_above = constants["kFixedSplitAbove"]
        self.quarter_step = constants["kQuarterStep"]
        self.fixed_word = constants["kFixedSplitHighWord"] & 0xFFFFFFFF

    @classmethod
    def from_header(cls, path):
        return cls(header_constants(path, PUBLISHED))

    def differences(self):
        """How these constants differ from the published ones."""
        return ["%s is %#x, where the kernel's published value is %#x" % (k, self.constants[k], v)
                for k, v in PUBLISHED.items() if self.constants[k] != v]

    @staticmethod
    def high_word(bits):
        return (bits >> 32) & 0x7FFFFFFF

    def tiny(self, bits):
        return self.high_word(bits) < self.tiny_below

    def split_term(self, bits):
        """The bits of qx for a head x whose bits are `bits`."""
        ix = self.high_word(bits)
        if ix < self.narrow_below:
            return 0
        if ix > self.fixed_above:
            return self.fixed_word << 32
        return ((ix - self.quarter_step) & 0xFFFFFFFF) << 32

    def branch_name(self, bits):
        ix = self.high_word(bits)
        if ix < self.tiny_below:
            return "tiny"
        if ix < self.narrow_below:
            return "narrow"
        return "fixed" if ix > self.fixed_above else "wide"
