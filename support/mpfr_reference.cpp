#include "mpfr_reference.h"

#include <mpfr.h>

#include <cmath>
#include <limits>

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

}  // namespace

double correctly_rounded_cos(double x, double y) {
  Workspace& w = workspace();
  if (!w.set_sum(x, y)) return std::numeric_limits<double>::quiet_NaN();
  // MPFR rounds correctly to the target's 53 bits.  |cos| of a finite
  // binary64 sum is far above the subnormal range, so no subnormal rounding
  // is needed.
  mpfr_cos(w.rounded, w.sum, MPFR_RNDN);
  return mpfr_get_d(w.rounded, MPFR_RNDN);
}

double ulp_error(double x, double y, double got) {
  Workspace& w = workspace();
  if (!w.set_sum(x, y)) {
    return std::isnan(got) ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (std::isnan(got)) return std::numeric_limits<double>::infinity();
  mpfr_cos(w.exact, w.sum, MPFR_RNDN);
  // exact is in [2^(e-1), 2^e): binary64 spacing there is 2^(e-53), never
  // below the subnormal spacing 2^-1074.
  long ulp_exp = -1074;
  if (!mpfr_zero_p(w.exact)) {
    ulp_exp = static_cast<long>(mpfr_get_exp(w.exact)) - 53;
    if (ulp_exp < -1074) ulp_exp = -1074;
  }
  mpfr_d_sub(w.diff, got, w.exact, MPFR_RNDN);
  mpfr_abs(w.diff, w.diff, MPFR_RNDN);
  mpfr_mul_2si(w.diff, w.diff, -ulp_exp, MPFR_RNDN);
  return mpfr_get_d(w.diff, MPFR_RNDU);
}

}  // namespace kcos::ref
