// SPDX-License-Identifier: MIT
// The conformance check of one build of the kernel and its batch form, with
// no dependency beyond the library: the conformance program runs it for
// the project's targets, kcos selftest for a user's machine.
//  - the floating-point environment the process runs in;
//  - the bit-exact vectors, the word-access values and the recorded worst
//    cases (tests/worst_cases.txt), each in its rounding mode;
//  - two digests over a fixed, seeded set of 1.3 million inputs (uniform,
//    log-uniform to the subnormals, each threshold and its neighbours, and
//    arbitrary bit patterns with NaNs and infinities; every NaN folded to
//    one): the bits digest of the kernel's results, which the batch form
//    must give too, and the full digest, which goes on over the flags of a
//    set of flag cases.
#ifndef KCOS_CONFORMANCE_CHECK_H
#define KCOS_CONFORMANCE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "contract_sampler.h"

namespace kcos::conformance {

using Kernel = double (*)(double, double);
using BatchKernel = void (*)(std::size_t, const double*, const double*, double*);

// The checks that failed, each passed on as one line as it fails.
class Checks {
 public:
  explicit Checks(std::function<void(const std::string&)> on_failure) : on_failure_(std::move(on_failure)) {}
  void check(bool ok, const std::string& what);
  int failures() const { return failures_; }

 private:
  std::function<void(const std::string&)> on_failure_;
  int failures_ = 0;
};

// The floating-point environment as arithmetic sees it.  FTZ and DAZ have
// no <cfenv> name, so every property is read off an operation's result.
struct Environment {
  const char* rounding;     // "to nearest", "upward", "downward", "toward zero"
  bool flush_to_zero;       // subnormal results become zero
  bool denormals_are_zero;  // subnormal operands are read as zero

  bool is_default() const;
  std::string describe() const;
};
Environment probe_environment();

// The vectors and the word-access values, bit for bit.
void check_vectors(Kernel kernel, Checks& checks);
// Each recorded worst case's result in its rounding mode; the number not
// checked because this target cannot set their mode.
int check_worst_cases(Kernel kernel, const std::string& name, Checks& checks);

// The inputs of both digests.
std::vector<sample::Pair> digest_inputs();

struct Digests {
  std::uint64_t bits = 0;  // over the results
  std::uint64_t full = 0;  // over the results, then the flags of the flag cases
};

// Both digests of a build: every input through the scalar kernel, and in
// blocks of odd sizes through the batch form, which must agree bit for
// bit; the full digest only where flags are observable.
Digests digests_of(Kernel kernel, BatchKernel batch, const std::vector<sample::Pair>& inputs,
                   bool flags_observable, Checks& checks);

// A digest as 16 hex digits.
std::string hex(std::uint64_t digest);

}  // namespace kcos::conformance

#endif
