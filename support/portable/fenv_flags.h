// SPDX-License-Identifier: MIT
// The IEEE exception flags: naming them, and capturing those one call
// raises.  Header-only, so dependency-free programs can use it too.
#ifndef KCOS_SUPPORT_FENV_FLAGS_H
#define KCOS_SUPPORT_FENV_FLAGS_H

#include <cfenv>
#include <string>
#include <utility>

namespace kcos::flags {

// The flags by name, 0 where the target has none (WebAssembly defines no
// flag macro: FE_ALL_EXCEPT is 0 there).
#ifdef FE_INEXACT
inline constexpr int kInexact = FE_INEXACT, kUnderflow = FE_UNDERFLOW, kOverflow = FE_OVERFLOW,
                     kDivByZero = FE_DIVBYZERO, kInvalid = FE_INVALID;
#else
inline constexpr int kInexact = 0, kUnderflow = 0, kOverflow = 0, kDivByZero = 0, kInvalid = 0;
#endif

// "invalid|inexact", or "none".
inline std::string names(int flags) {
  static constexpr std::pair<int, const char*> kNames[] = {
      {kInvalid, "invalid"}, {kDivByZero, "divbyzero"}, {kOverflow, "overflow"},
      {kUnderflow, "underflow"}, {kInexact, "inexact"}};
  std::string s;
  for (const auto& [f, name] : kNames) {
    if ((flags & f) != 0) {
      if (!s.empty()) s += '|';
      s += name;
    }
  }
  return s.empty() ? "none" : s;
}

// The flags raised by f(), starting from none raised.
template <class F>
int raised_by(F&& f) {
  std::feclearexcept(FE_ALL_EXCEPT);
  f();
  return std::fetestexcept(FE_ALL_EXCEPT);
}

// Whether this target's exception flags can be seen at all: raising one
// and testing for it finds it.  (WebAssembly has no flags; its
// fetestexcept is always 0.)
inline bool observable() {
  if (FE_ALL_EXCEPT == 0) return false;
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(kInexact);
  const bool seen = std::fetestexcept(kInexact) != 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  return seen;
}

// Whether fesetround(mode) really changes how arithmetic rounds here: some
// targets accept the call and go on rounding to nearest (WebAssembly), some
// reject it (soft-float ARM).  Leaves the mode to nearest.
inline bool rounding_takes_effect(int mode) {
  if (mode == FE_TONEAREST) return true;
  if (std::fesetround(mode) != 0) return false;
  // 1 and -1 moved by three quarters of an ulp: to nearest both sums move
  // away from them, upward only the first, downward only the second,
  // toward zero neither (a smaller step would leave toward zero looking
  // like to nearest).
  volatile double one = 1.0, three_quarter_ulp = 0x1.8p-53;
  const double up = one + three_quarter_ulp, down = -one - three_quarter_ulp;
  std::fesetround(FE_TONEAREST);
  const bool up_moved = up != 1.0, down_moved = down != -1.0;
#ifdef FE_UPWARD
  if (mode == FE_UPWARD) return up_moved && !down_moved;
#endif
#ifdef FE_DOWNWARD
  if (mode == FE_DOWNWARD) return !up_moved && down_moved;
#endif
#ifdef FE_TOWARDZERO
  if (mode == FE_TOWARDZERO) return !up_moved && !down_moved;
#endif
  return false;
}

}  // namespace kcos::flags

#endif
