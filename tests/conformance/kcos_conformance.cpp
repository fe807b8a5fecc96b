// SPDX-License-Identifier: MIT
// Conformance check with no dependency beyond the library, so it builds and
// runs on any target (cross builds under qemu, Windows under wine,
// WebAssembly under node):
//  0. the floating-point environment: the kernel assumes round to nearest
//     and no flush-to-zero or denormals-are-zero; a process that starts in
//     another one (a program linked with -Ofast or -ffast-math) says so and
//     is checked in the default environment, or fails if that cannot be set;
//  1. the bit-exact vectors, the word-access values and the recorded worst
//     cases (tests/worst_cases.txt), each in its rounding mode (where the
//     target cannot set a mode, the program says so);
//  2. two digests over a fixed, seeded set of 1.3 million inputs (uniform,
//     log-uniform to the subnormals, each threshold and its neighbours, and
//     arbitrary bit patterns with NaNs and infinities; every NaN folded to
//     one): the bits digest of the kernel's results (the batch form must
//     give the same), and the full digest, which goes on over the flags of
//     a set of flag cases.  The full digest must be the committed one;
//     where the target cannot observe exception flags at all (WebAssembly),
//     the program says so and checks the bits digest instead.
// Where the library also holds the software-fma build beside the FMA one
// (x86 without FMA in the baseline), and this CPU runs the FMA build, the
// vectors and digests are checked again with the software-fma build.
//
//   kcos_conformance [EXPECTED_DIGEST [EXPECTED_BITS_DIGEST]]
//   exit 0 when everything matches
#include <array>
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "contract_sampler.h"
#include "fenv_flags.h"
#include "k_cos_array_builds.h"
#include "k_cos_variants.h"
#include "kcos.h"
#include "kernel_vectors.h"
#include "math_private.h"
#include "rounding_modes.h"
#include "worst_cases.h"

namespace {

using kcos::sample::ContractSampler;
using kcos::sample::Region;

std::uint64_t bits(double d) { return kcos_bit_cast<std::uint64_t>(d); }
double from_bits(std::uint64_t b) { return kcos_bit_cast<double>(b); }

using kcos::flags::kDivByZero;
using kcos::flags::kInexact;
using kcos::flags::kInvalid;
using kcos::flags::kOverflow;
using kcos::flags::kUnderflow;

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
  }
}

std::string hex(std::uint64_t b) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016" PRIX64, b);
  return buf;
}

// FNV-1a over 64-bit words, NaNs folded to one pattern.
class Digest {
 public:
  void add_word(std::uint64_t w) {
    for (int i = 0; i < 8; ++i) {
      h_ = (h_ ^ ((w >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    }
  }
  void add_result(double r) { add_word(std::isnan(r) ? 0x7FF8000000000000ull : bits(r)); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xCBF29CE484222325ull;
};

// The IEEE flags in a fixed encoding: FE_* values differ between targets.
std::uint64_t portable_flags(int fe) {
  return ((fe & kInexact) ? 1u : 0u) | ((fe & kUnderflow) ? 2u : 0u) |
         ((fe & kOverflow) ? 4u : 0u) | ((fe & kDivByZero) ? 8u : 0u) |
         ((fe & kInvalid) ? 16u : 0u);
}

// The floating-point environment as arithmetic sees it.  FTZ and DAZ have
// no <cfenv> name, so every property is read off an operation's result.
struct Environment {
  const char* rounding;  // "to nearest", "upward", "downward", "toward zero"
  bool flush_to_zero;    // subnormal results become zero
  bool denormals_are_zero;  // subnormal operands are read as zero

  bool is_default() const {
    return std::string(rounding) == "to nearest" && !flush_to_zero && !denormals_are_zero;
  }
  std::string describe() const {
    std::string s = std::string("rounding ") + rounding;
    s += flush_to_zero ? ", flush-to-zero" : ", no flush-to-zero";
    s += denormals_are_zero ? ", denormals-are-zero" : ", no denormals-are-zero";
    return s;
  }
};

Environment probe_environment() {
  // Volatile operands: the compiler must not fold these at build time.
  volatile double one = 1.0, three_quarter_ulp = 0x1.8p-53;
  volatile double smallest_normal = 0x1p-1022, just_over_half = 0x1.0000000000001p-1;
  volatile double subnormal = 0x1p-1040, big = 0x1p100;
  // 1 + 0.75 ulp and -1 - 0.75 ulp: away from zero both ways only when
  // rounding to nearest.
  const double up = one + three_quarter_ulp;
  const double down = -one - three_quarter_ulp;
  const bool up_away = up != 1.0, down_away = down != -1.0;
  Environment e{};
  e.rounding = up_away && down_away ? "to nearest"
               : up_away            ? "upward"
               : down_away          ? "downward"
                                    : "toward zero";
  // A subnormal result (about 2^-1023, inexact) and a subnormal operand.
  e.flush_to_zero = smallest_normal * just_over_half == 0.0;
  e.denormals_are_zero = subnormal * big == 0.0;
  std::feclearexcept(FE_ALL_EXCEPT);
  return e;
}

// Checks in the default environment: sets it when the process did not
// start in it.  False when it cannot be set.
bool use_default_environment() {
  const Environment start = probe_environment();
  if (start.is_default()) {
    std::printf("floating-point environment: %s (the default)\n", start.describe().c_str());
    return true;
  }
  std::printf("floating-point environment at start: %s, not the default "
              "(the kernel assumes rounding to nearest, no flush-to-zero, no denormals-are-zero);\n"
              "checking in the default environment (fesetenv(FE_DFL_ENV))\n",
              start.describe().c_str());
  std::fesetenv(FE_DFL_ENV);
  const Environment now = probe_environment();
  if (!now.is_default()) {
    check(false, "cannot set the default floating-point environment: still " + now.describe());
    return false;
  }
  return true;
}

// Built against the DLL (KCOS_CONFORMANCE_EXPORTS_ONLY), the program sees
// only the exported names.
#if KCOS_FMA_DISPATCH && !defined(KCOS_CONFORMANCE_EXPORTS_ONLY)
#  define KCOS_SEES_BOTH_BUILDS 1
#else
#  define KCOS_SEES_BOTH_BUILDS 0
#endif

// How this build computes the kernel's fused multiply-adds.
const char* fused_steps() {
#if defined(KCOS_CONFORMANCE_EXPORTS_ONLY) && KCOS_FMA_DISPATCH
  return "chosen for this CPU behind the DLL's export";
#elif KCOS_SEES_BOTH_BUILDS
  return __kcos_choose_kernel_cos() == &__kcos_kernel_cos_hw
             ? "chosen for this CPU: the FMA instruction (this CPU has FMA)"
             : "chosen for this CPU: the library's software fma (this CPU has no FMA)";
#elif KCOS_HAVE_HARDWARE_FMA
  return "the FMA instruction (in the baseline)";
#else
  return "the library's software fma (no FMA instruction in the baseline)";
#endif
}

// The scalar kernel under test: the exported one, or a build behind it.
using Kernel = double (*)(double, double);

void check_vectors(Kernel kernel) {
  for (const auto& v : kcos::test::kKernelVectors) {
    const double r = kernel(from_bits(v.x), from_bits(v.y));
    check(bits(r) == v.expected, std::string("vector ") + v.what + ": got " + hex(bits(r)) +
                                     ", expected " + hex(v.expected));
  }
  // The published word-access values, written out.
  check(high_word_of(1.0) == 0x3FF00000u, "high_word_of(1.0)");
  check(high_word_of(0.78125) == 0x3FE90000u, "high_word_of(0.78125)");
  check(high_word_of(-0.0) == 0x80000000u, "high_word_of(-0.0)");
  check(bits(double_from_words(0x3FD20000u, 0)) == bits(0.28125), "double_from_words(0x3FD20000, 0)");
  check(bits(double_from_words(0x3E400000u, 0)) == bits(0x1p-27), "double_from_words(0x3E400000, 0)");
  check(bits(double_from_words(0x3FB99999u, 0x9999999Au)) == bits(0.1), "double_from_words(0.1)");
}

// Each recorded worst case's result, bit for bit, in its rounding mode.
void check_worst_cases(Kernel kernel, const char* name) {
  int unset = 0;
  for (const auto& w : kcos::test::kWorstCases) {
    const std::string what = std::string("worst case ") + hex(w.x) + " " + hex(w.y) + " " + w.rounding + name;
    const auto mode = kcos::rounding_from_name(w.rounding);
    if (!mode) {
      check(false, what + ": no such rounding mode");
      continue;
    }
    if (!kcos::rounding_available(*mode)) {
      ++unset;
      continue;
    }
    const double r = kcos::call_in_mode(kernel, from_bits(w.x), from_bits(w.y), *mode);
    check(bits(r) == w.result, what + ": got " + hex(bits(r)) + ", recorded " + hex(w.result) +
                                   " (found by " + w.found_by + ")");
  }
  if (unset > 0) {
    std::printf("rounding: this target cannot set every mode; %d recorded worst cases in such "
                "modes not checked%s\n", unset, name);
  }
}

// The inputs: every pair goes through the scalar kernel and, in blocks of
// odd sizes, through the batch form.
std::vector<kcos::sample::Pair> digest_inputs() {
  std::vector<kcos::sample::Pair> in;
  const std::pair<Region, int> parts[] = {
      {Region::uniform, 300'000},    {Region::near_zero, 200'000}, {Region::tiny, 50'000},
      {Region::narrow, 100'000},     {Region::wide, 100'000},      {Region::fixed, 100'000},
      {Region::thresholds, 200'000}, {Region::near_pi4, 50'000}};
  std::uint64_t seed = 1;
  for (const auto& [region, count] : parts) {
    ContractSampler s(region, seed++);
    for (int i = 0; i < count; ++i) in.push_back(s.next());
  }
  // Every threshold's neighbours, bit by bit, with zero and extreme tails.
  for (const std::uint64_t e : kcos::sample::kThresholdEdges) {
    for (std::uint64_t d = 0; d < 64; ++d) {
      for (const std::uint64_t b : {e + d, e - 1 - d}) {
        const double x = from_bits(b);
        const double h = kcos::sample::half_ulp(x);
        for (const double y : {0.0, h, -h}) {
          in.push_back({x, y});
          in.push_back({-x, -y});
        }
      }
    }
  }
  // Arbitrary bit patterns, and exponent-all-ones ones (NaNs, infinities).
  std::mt19937_64 rng(2026);
  for (int i = 0; i < 200'000; ++i) {
    const std::uint64_t a = rng(), b = rng();
    in.push_back({from_bits(a), from_bits(b)});
    if (i % 8 == 0) in.push_back({from_bits(a | 0x7FF0000000000000ull), from_bits(b)});
  }
  return in;
}

void digest_results(Digest& d, const std::vector<kcos::sample::Pair>& in, Kernel kernel) {
  std::vector<double> x, y, out;
  for (const auto& p : in) {
    x.push_back(p.x);
    y.push_back(p.y);
  }
  out.resize(in.size());
  std::size_t mismatches = 0;
  // Batches of varying odd lengths exercise every remainder.
  for (std::size_t i = 0, len = 1; i < in.size(); i += len, len = len % 37 + 2) {
    const std::size_t n = std::min(len, in.size() - i);
    __kernel_cos_array(n, x.data() + i, y.data() + i, out.data() + i);
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double r = kernel(x[i], y[i]);
    d.add_result(r);
    const bool same = bits(r) == bits(out[i]) || (std::isnan(r) && std::isnan(out[i]));
    if (!same && mismatches++ < 5) {
      check(false, "batch differs from scalar at x = " + hex(bits(x[i])) + ", y = " + hex(bits(y[i])));
    }
  }
  check(mismatches == 0, "batch matches scalar (" + std::to_string(mismatches) + " differ)");
}

void digest_flags(Digest& d, Kernel kernel) {
  const double inf = std::numeric_limits<double>::infinity();
  // This platform's own NaNs: MIPS's legacy encoding gives the quiet bit
  // the opposite meaning, so no fixed bit pattern is signalling everywhere.
  const double snan = std::numeric_limits<double>::signaling_NaN();
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  const double heads[] = {0.0, -0.0, 0x1p-1074, -0x1p-1030, 0x1p-1022, 0x1p-600, 0x1p-28,
                          -0x1.fffffffffffffp-28, 0x1p-27, 0.1, 0.29999, 0.5, 0.78125, 0.7853981633974483,
                          1.0, 1e300, inf, -inf, qnan, snan};
  const double tails[] = {0.0, 0x1p-80, -0x1p-1074, 1e300, inf, qnan, snan};
  for (const double x : heads) {
    for (const double y : tails) {
      const int scalar = kcos::flags::raised_by([&] { (void)kernel(x, y); });
      double out = 0;
      const int batch = kcos::flags::raised_by([&] { __kernel_cos_array(1, &x, &y, &out); });
      d.add_word(portable_flags(scalar));
      check(scalar == batch, "flags of the batch form at x = " + hex(bits(x)) + ", y = " + hex(bits(y)));
    }
  }
  // The tiny branch: exactly inexact for non-zero heads, nothing for zeros.
  check(kcos::flags::raised_by([&] { (void)kernel(0.0, 0.0); }) == 0, "+0 raises nothing");
  check(kcos::flags::raised_by([&] { (void)kernel(0x1p-1074, 0.0); }) == kInexact, "subnormal raises inexact");
  check(kcos::flags::raised_by([&] { (void)kernel(0x1p-28, 1e-30); }) == kInexact, "2^-28 raises inexact");
}

struct Expected {
  const char* digest = nullptr;       // over results and flags
  const char* bits_digest = nullptr;  // over results
};

// The vectors and both digests for one scalar build; `name` says which.
void check_build(Kernel kernel, const char* name, const std::vector<kcos::sample::Pair>& in,
                 bool flags_observable, const Expected& want) {
  check_vectors(kernel);
  check_worst_cases(kernel, name);
  Digest d;
  digest_results(d, in, kernel);
  const std::string bits_digest = hex(d.value());
  std::printf("bits digest %s over %zu inputs%s\n", bits_digest.c_str(), in.size(), name);
  if (want.bits_digest != nullptr && bits_digest != want.bits_digest) {
    check(false, "bits digest " + bits_digest + " differs from the expected " + want.bits_digest);
  }
  if (!flags_observable) return;
  digest_flags(d, kernel);
  const std::string digest = hex(d.value());
  std::printf("digest %s over %zu inputs%s\n", digest.c_str(), in.size(), name);
  if (want.digest != nullptr && digest != want.digest) {
    check(false, "digest " + digest + " differs from the expected " + want.digest);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("fused multiply-add: %s\n", fused_steps());
#ifndef KCOS_CONFORMANCE_EXPORTS_ONLY
  std::printf("batch form: the %s build, chosen for this CPU\n", kcos_detail::bound_array_build());
#endif
  if (!use_default_environment()) {
    std::printf("conformance: FAILED\n");
    return 1;
  }
  const bool flags_observable = kcos::flags::observable();
  if (!flags_observable) {
    std::printf("exception flags: not observable on this target (raising one and testing for it "
                "finds nothing); only the result bits are checked, against the bits digest\n");
  }
  Expected want;
  if (argc > 1) want.digest = argv[1];
  if (argc > 2) want.bits_digest = argv[2];
  const auto in = digest_inputs();
  check_build(&__kernel_cos, "", in, flags_observable, want);
#if KCOS_SEES_BOTH_BUILDS
  if (__kcos_choose_kernel_cos() != &__kcos_kernel_cos_sw) {
    std::printf("fused multiply-add: the library's software fma (its build called directly)\n");
    check_build(&__kcos_kernel_cos_sw, " (software-fma build)", in, flags_observable, want);
  }
#endif
  std::printf("%s\n", failures == 0 ? "conformance: all checks passed" : "conformance: FAILED");
  return failures == 0 ? 0 : 1;
}
