// SPDX-License-Identifier: MIT
// Conformance check with no dependency beyond the library, so it builds and
// runs on any target (cross builds under qemu, Windows under wine,
// WebAssembly under node); its checks are conformance_check.h's, which kcos
// selftest runs on a user's machine:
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
#include <cfenv>
#include <cstdio>
#include <string>
#include <vector>

#include "conformance_check.h"
#include "fenv_flags.h"
#include "k_cos_array_builds.h"
#include "k_cos_variants.h"
#include "kcos.h"

namespace {

using namespace kcos::conformance;

Checks checks([](const std::string& what) { std::printf("FAIL %s\n", what.c_str()); });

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
    checks.check(false, "cannot set the default floating-point environment: still " + now.describe());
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
             : "chosen for this CPU: the library's software fma (this CPU has no FMA, or glibc masks it)";
#elif KCOS_HAVE_HARDWARE_FMA
  return "the FMA instruction (in the baseline)";
#else
  return "the library's software fma (no FMA instruction in the baseline)";
#endif
}

struct Expected {
  const char* digest = nullptr;       // over results and flags
  const char* bits_digest = nullptr;  // over results
};

// The vectors and both digests for one scalar build; `name` says which.
void check_build(Kernel kernel, const char* name, const std::vector<kcos::sample::Pair>& in,
                 bool flags_observable, const Expected& want) {
  check_vectors(kernel, checks);
  if (const int unset = check_worst_cases(kernel, name, checks); unset > 0) {
    std::printf("rounding: this target cannot set every mode; %d recorded worst cases in such "
                "modes not checked%s\n", unset, name);
  }
  const Digests d = digests_of(kernel, &__kernel_cos_array, in, flags_observable, checks);
  const std::string bits_digest = hex(d.bits);
  std::printf("bits digest %s over %zu inputs%s\n", bits_digest.c_str(), in.size(), name);
  if (want.bits_digest != nullptr && bits_digest != want.bits_digest) {
    checks.check(false, "bits digest " + bits_digest + " differs from the expected " + want.bits_digest);
  }
  if (!flags_observable) return;
  const std::string digest = hex(d.full);
  std::printf("digest %s over %zu inputs%s\n", digest.c_str(), in.size(), name);
  if (want.digest != nullptr && digest != want.digest) {
    checks.check(false, "digest " + digest + " differs from the expected " + want.digest);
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
  const bool passed = checks.failures() == 0;
  std::printf("%s\n", passed ? "conformance: all checks passed" : "conformance: FAILED");
  return passed ? 0 : 1;
}
