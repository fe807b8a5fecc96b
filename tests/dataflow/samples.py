# SPDX-License-Identifier: MIT
"""The inputs on which the check evaluates the compiled integer path and
the branch model: heads at every edge of every threshold, and tails.

Heads: for each threshold T of the branch model (and of the published
values, where they differ), the high words T-1, T and T+1 with low words
0, 1, 0x7FFFFFFF and 0xFFFFFFFF, both signs; zeros, subnormals, the
smallest normal, 1, pi/4, the largest finite, infinities, quiet and
signalling NaNs with payloads, either sign; and a seeded sample, uniform
in the bits of the heads of the contract and over all 64-bit patterns.
Tails: small values of either sign, distinct from lane to lane, a zero, a
NaN.

A sample gives every input a value, so that each lane of each vector
takes every head across the samples (the first run of samples every head
that is not tiny, so that the code's test for tiny lanes lets them through
on its fast path; the second every head), each at its own offset, so that
neighbouring lanes and vectors hold different heads."""
import random

SEED = 20260101
SIGN = 1 << 63


def heads(models):
    out = []
    thresholds = set()
    for m in models:
        thresholds.update((m.tiny_below, m.narrow_below, m.fixed_above, m.fixed_above + 1))
    for t in sorted(thresholds):
        for hi in (t - 1, t, t + 1):
            for lo in (0, 1, 0x7FFFFFFF, 0xFFFFFFFF):
                out.append((hi << 32) | lo)
    specials = [0, 1, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x3E3FFFFFFFFFFFFF, 0x3FF0000000000000,
                0x3FE921FB54442D18, 0x3FE921FB54442D19, 0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000,
                0x7FF8000000000000, 0x7FF8000000000001, 0x7FF0000000000001, 0x7FF4000000000000,
                0x7FFFFFFFFFFFFFFF]
    out += specials
    rng = random.Random(SEED)
    lo, hi = 0x3E40000000000000, 0x3FE921FB54442D18
    out += [rng.randrange(lo, hi + 1) for _ in range(24)]
    out += [rng.getrandbits(64) & ~SIGN for _ in range(8)]
    both = []
    for h in out:
        both += [h & ~SIGN, h | SIGN]
    seen, unique = set(), []
    for h in both:
        if h not in seen:
            seen.add(h)
            unique.append(h)
    return unique


def tails():
    """Tails, each lane's its own: multiples of 2^-60 of either sign, a
    zero and a NaN."""
    out = []
    for k in range(1, 24):
        y = (0x3C30000000000000 + (k << 40))  # about 2^-60 (1 + k/4096)
        out.append(y | (SIGN if k % 2 else 0))
    out += [0, 0x7FF8000000000002]
    return out


class Samples:
    """Sample t's value of each input: input number p (as positions()
    numbers them) is heads[(t + 7p) % n] of its family, or a tail."""

    def __init__(self, models, tiny):
        everything = heads(models)
        self.fast = [h for h in everything if not tiny(h)]
        self.all = everything
        self.tails = tails()
        self.count = len(self.fast) + len(self.all)

    def head(self, t, p):
        if t < len(self.fast):
            return self.fast[(t + 7 * p) % len(self.fast)]
        t -= len(self.fast)
        return self.all[(t + 7 * p) % len(self.all)]

    def tail(self, t, p):
        return self.tails[(t + 3 * p) % len(self.tails)]
