// SPDX-License-Identifier: MIT
#include "conformance_check.h"

#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "binary64.h"
#include "digest_inputs.h"
#include "fenv_flags.h"
#include "kernel_vectors.h"
#include "math_private.h"
#include "rounding_modes.h"
#include "worst_cases.h"

namespace kcos::conformance {
namespace {

using binary64::bits;
using binary64::from_bits;

using flags::kDivByZero;
using flags::kInexact;
using flags::kInvalid;
using flags::kOverflow;
using flags::kUnderflow;

// The IEEE flags in a fixed encoding: FE_* values differ between targets.
std::uint64_t portable_flags(int fe) {
  // On x86-64 FE_INVALID is 0x01 and FE_INEXACT 0x20, but the digest takes them as 16 and 1, so
  // one expected digest serves every target.
  return ((fe & kInexact) ? kDigestInexact : 0) | ((fe & kUnderflow) ? kDigestUnderflow : 0) |
         ((fe & kOverflow) ? kDigestOverflow : 0) | ((fe & kDivByZero) ? kDigestDivByZero : 0) |
         ((fe & kInvalid) ? kDigestInvalid : 0);
}

// Folds only the scalar results, in input order; the batch form is compared with them but never
// enters the digest, so the block lengths cannot change it.
void digest_results(Digest& d, const std::vector<sample::Pair>& in, Kernel kernel, BatchKernel batch,
                    Checks& checks) {
  std::vector<double> x, y, out;
  for (const auto& p : in) {
    x.push_back(p.x);
    y.push_back(p.y);
  }
  out.resize(in.size());
  std::size_t mismatches = 0;
  // The comma order matters: i moves on by the length just used before len takes the next one, so
  // blocks start at 0, 1, 4, 9 and leave no gap.
  for (std::size_t i = 0, len = kFirstBlockLength; i < in.size(); i += len, len = next_block_length(len)) {
    // The last block is cut to what remains, or the batch form would run past the end of the
    // vectors.
    const std::size_t n = std::min(len, in.size() - i);
    batch(n, x.data() + i, y.data() + i, out.data() + i);
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double r = kernel(x[i], y[i]);
    d.add_result(r);
    // Bits are compared so that +0 and -0 count as different; two NaNs match whatever their
    // payloads, as the digest folds them too.
    const bool same = bits(r) == bits(out[i]) || (std::isnan(r) && std::isnan(out[i]));
    // Every mismatch is counted but the first five are reported one by one; ten mismatches add six
    // failures, the last from the summary check below.
    if (!same && mismatches++ < 5) {
      checks.check(false, "batch differs from scalar at x = " + hex(bits(x[i])) + ", y = " + hex(bits(y[i])));
    }
  }
  checks.check(mismatches == 0, "batch matches scalar (" + std::to_string(mismatches) + " differ)");
}

void digest_flags(Digest& d, Kernel kernel, BatchKernel batch, Checks& checks) {
  for (const double x : kFlagCaseHeads) {
    for (const double y : kFlagCaseTails) {
      const int scalar = flags::raised_by([&] { (void)kernel(x, y); });
      double out = 0;
      const int batched = flags::raised_by([&] { batch(1, &x, &y, &out); });
      // Head by head, then tail by tail: reordering or extending either list changes the full
      // digest.
      d.add_word(portable_flags(scalar));
      checks.check(scalar == batched,
                   "flags of the batch form at x = " + hex(bits(x)) + ", y = " + hex(bits(y)));
    }
  }
  // The tiny branch: exactly inexact for non-zero heads, nothing for zeros.
  checks.check(flags::raised_by([&] { (void)kernel(0.0, 0.0); }) == 0, "+0 raises nothing");
  // Equality also rules out underflow, which squaring a head this small would raise.
  checks.check(flags::raised_by([&] { (void)kernel(0x1p-1074, 0.0); }) == kInexact,
               "subnormal raises inexact");
  checks.check(flags::raised_by([&] { (void)kernel(0x1p-28, 1e-30); }) == kInexact, "2^-28 raises inexact");
}

}  // namespace

// A failure is counted and passed on, and the caller carries on, so one run reports them all.
void Checks::check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures_;
  on_failure_(what);
}

bool Environment::is_default() const {
  // The std::string makes this a comparison of text; two const char* would compare as addresses.
  return std::string(rounding) == "to nearest" && !flush_to_zero && !denormals_are_zero;
}

std::string Environment::describe() const {
  std::string s = std::string("rounding ") + rounding;
  s += flush_to_zero ? ", flush-to-zero" : ", no flush-to-zero";
  s += denormals_are_zero ? ", denormals-are-zero" : ", no denormals-are-zero";
  return s;
}

Environment probe_environment() {
  // Volatile operands: the compiler must not fold these at build time.
  volatile double one = 1.0, three_quarter_ulp = 0x1.8p-53;
  volatile double smallest_normal = 0x1p-1022, just_over_half = 0x1.0000000000001p-1;
  // The product is about 2^-940, a normal number, so a zero can come only from the operand being
  // read as zero, not from a flushed result.
  volatile double subnormal = 0x1p-1040, big = 0x1p100;
  // 1 + 0.75 ulp and -1 - 0.75 ulp: away from zero both ways only when
  // rounding to nearest.
  const double up = one + three_quarter_ulp;
  const double down = -one - three_quarter_ulp;
  // Rounding upward moves just the first sum off 1, downward just the second off -1, and toward
  // zero neither.
  const bool up_away = up != 1.0, down_away = down != -1.0;
  Environment e{};
  e.rounding = up_away && down_away ? "to nearest"
               : up_away            ? "upward"
               : down_away          ? "downward"
                                    : "toward zero";
  // A subnormal result (about 2^-1023, inexact) and a subnormal operand.
  e.flush_to_zero = smallest_normal * just_over_half == 0.0;
  e.denormals_are_zero = subnormal * big == 0.0;
  // The probe's own inexact operations raise flags; clearing them also drops any that were set
  // before the call.
  std::feclearexcept(FE_ALL_EXCEPT);
  return e;
}

void check_vectors(Kernel kernel, Checks& checks) {
  for (const auto& v : test::kKernelVectors) {
    const double r = kernel(from_bits(v.x), from_bits(v.y));
    checks.check(bits(r) == v.expected,
                 std::string("vector ") + v.what + ": got " + hex(bits(r)) + ", expected " + hex(v.expected));
  }
  // The published word-access values, written out.
  checks.check(high_word_of(1.0) == 0x3FF00000u, "high_word_of(1.0)");
  checks.check(high_word_of(0.78125) == 0x3FE90000u, "high_word_of(0.78125)");
  checks.check(high_word_of(-0.0) == 0x80000000u, "high_word_of(-0.0)");
  checks.check(bits(double_from_words(0x3FD20000u, 0)) == bits(0.28125), "double_from_words(0x3FD20000, 0)");
  checks.check(bits(double_from_words(0x3E400000u, 0)) == bits(0x1p-27), "double_from_words(0x3E400000, 0)");
  // This low word has its top bit set, so sign-extending it would spoil the high word.
  checks.check(bits(double_from_words(0x3FB99999u, 0x9999999Au)) == bits(0.1), "double_from_words(0.1)");
}

int check_worst_cases(Kernel kernel, const std::string& name, Checks& checks) {
  int unset = 0;
  for (const auto& w : test::kWorstCases) {
    const std::string what = std::string("worst case ") + hex(w.x) + " " + hex(w.y) + " " + w.rounding + name;
    const auto mode = rounding_from_name(w.rounding);
    if (!mode) {
      // An unknown mode name is a failure, while a mode the target cannot set is counted in the
      // return value.
      checks.check(false, what + ": no such rounding mode");
      continue;
    }
    if (!rounding_available(*mode)) {
      ++unset;
      continue;
    }
    const double r = call_in_mode(kernel, from_bits(w.x), from_bits(w.y), *mode);
    checks.check(bits(r) == w.result, what + ": got " + hex(bits(r)) + ", recorded " + hex(w.result) +
                                          " (found by " + w.found_by + ")");
  }
  return unset;
}

std::vector<sample::Pair> digest_inputs() {
  std::vector<sample::Pair> in;
  in.reserve(kDigestInputCount);
  for_each_digest_input([&](const sample::Pair& p) { in.push_back(p); });
  return in;
}

Digests digests_of(Kernel kernel, BatchKernel batch, const std::vector<sample::Pair>& inputs,
                   bool flags_observable, Checks& checks) {
  Digest d;
  digest_results(d, inputs, kernel, batch, checks);
  Digests out;
  // Reading the value does not reset the hash, so this must come before the flags are folded in;
  // full stays 0 where flags are not observable.
  out.bits = d.value();
  if (flags_observable) {
    digest_flags(d, kernel, batch, checks);
    out.full = d.value();
  }
  return out;
}

std::string hex(std::uint64_t digest) {
  char buf[24];
  // Padded and upper case, since callers compare digests as text: 0x3FE gives 00000000000003FE.
  std::snprintf(buf, sizeof buf, "%016" PRIX64, digest);
  return buf;
}

}  // namespace kcos::conformance
