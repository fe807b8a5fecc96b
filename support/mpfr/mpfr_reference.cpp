// SPDX-License-Identifier: MIT
#include "mpfr_reference.h"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kcos::ref {
namespace {

// Enough bits to hold the sum of any two binary64 numbers exactly:
// exponents span 2^-1074 .. 2^1023, plus the 53 significant bits and a carry.
constexpr mpfr_prec_t kExactSumBits = 2200;
constexpr mpfr_prec_t kReferenceBits = 160;

struct Workspace {
  mpfr_t sum, exact, rounded, diff;
  Workspace() {
    mpfr_init2(sum, kExactSumBits);
    mpfr_init2(exact, kReferenceBits);
    mpfr_init2(rounded, 53);
    mpfr_init2(diff, kReferenceBits);
  }
  ~Workspace() {
    mpfr_clears(sum, exact, rounded, diff, static_cast<mpfr_ptr>(nullptr));
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Sets sum = x + y exactly; false when it is not finite.
  bool set_sum(double x, double y) {
    mpfr_set_d(sum, x, MPFR_RNDN);
    mpfr_add_d(sum, sum, y, MPFR_RNDN);
    return mpfr_number_p(sum) != 0;
  }
};

Workspace& workspace() {
  thread_local Workspace w;
  return w;
}

mpfr_rnd_t mpfr_mode(Rounding mode) {
  switch (mode) {
    case Rounding::upward: return MPFR_RNDU;
    case Rounding::downward: return MPFR_RNDD;
    case Rounding::toward_zero: return MPFR_RNDZ;
    case Rounding::nearest: break;
  }
  return MPFR_RNDN;
}

// exact = cos(sum) to kReferenceBits, rounded to nearest; sum must be set.
void reference_cos(Workspace& w) { mpfr_cos(w.exact, w.sum, MPFR_RNDN); }

// log2 of the spacing of binary64 numbers in the binade of w.exact: for
// exact in [2^(e-1), 2^e) it is e - 53, never below the subnormal 2^-1074.
long ulp_exponent(const Workspace& w) {
  long e = -1074;
  if (!mpfr_zero_p(w.exact)) {
    e = static_cast<long>(mpfr_get_exp(w.exact)) - 53;
    if (e < -1074) e = -1074;
  }
  return e;
}

double error_in_ulps(Workspace& w, double got) {
  mpfr_d_sub(w.diff, got, w.exact, MPFR_RNDN);
  mpfr_abs(w.diff, w.diff, MPFR_RNDN);
  mpfr_mul_2si(w.diff, w.diff, -ulp_exponent(w), MPFR_RNDN);
  return mpfr_get_d(w.diff, MPFR_RNDU);
}

// Sets w.sum = x + y.  Where no reference is needed, because x + y is not
// finite or got is a NaN, the measurement: 0 ulps, and correctly rounded,
// when both the exact value and got are NaN; otherwise infinitely wrong.
std::optional<Measurement> set_sum_or_measure(Workspace& w, double x, double y, double got) {
  constexpr double kWrong = std::numeric_limits<double>::infinity();
  if (!w.set_sum(x, y)) {
    const bool nan = std::isnan(got);
    return Measurement{nan ? 0.0 : kWrong, nan};
  }
  if (std::isnan(got)) return Measurement{kWrong, false};
  return std::nullopt;
}

}  // namespace

double correctly_rounded_cos(double x, double y, Rounding mode) {
  Workspace& w = workspace();
  if (!w.set_sum(x, y)) return std::numeric_limits<double>::quiet_NaN();
  // MPFR rounds correctly to the target's 53 bits.  |cos| of a finite
  // binary64 sum is far above the subnormal range, so no subnormal rounding
  // is needed.
  mpfr_cos(w.rounded, w.sum, mpfr_mode(mode));
  return mpfr_get_d(w.rounded, MPFR_RNDN);
}

double ulp_error(double x, double y, double got) {
  Workspace& w = workspace();
  if (const auto m = set_sum_or_measure(w, x, y, got)) return m->error_ulps;
  reference_cos(w);
  return error_in_ulps(w, got);
}

Measurement measure(double x, double y, double got, Rounding mode) {
  Workspace& w = workspace();
  if (const auto m = set_sum_or_measure(w, x, y, got)) return *m;
  reference_cos(w);
  Measurement m{error_in_ulps(w, got), false};
  // exact is within half an ulp of its 160 bits; where that decides the
  // rounding to 53 bits it is the correct one, and otherwise MPFR's
  // correctly rounded cosine settles it.
  const mpfr_rnd_t rnd = mpfr_mode(mode);
  double rounded;
  if (mpfr_can_round(w.exact, kReferenceBits - 1, MPFR_RNDN, MPFR_RNDZ, 53 + (rnd == MPFR_RNDN))) {
    rounded = mpfr_get_d(w.exact, rnd);
  } else {
    mpfr_cos(w.rounded, w.sum, rnd);
    rounded = mpfr_get_d(w.rounded, MPFR_RNDN);
  }
  m.correctly_rounded = std::bit_cast<std::uint64_t>(rounded) == std::bit_cast<std::uint64_t>(got);
  return m;
}

}  // namespace kcos::ref
