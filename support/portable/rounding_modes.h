// SPDX-License-Identifier: MIT
// The binary64 rounding directions: their names on the command line and in
// reports, and the kernel called in one of them.  The kernel's results are
// measured in each, against cos(x + y) correctly rounded the same way.
#ifndef KCOS_SUPPORT_ROUNDING_MODES_H
#define KCOS_SUPPORT_ROUNDING_MODES_H

#include <cfenv>
#include <optional>
#include <string_view>

#include "fenv_flags.h"
#include "kcos.h"
#include "name_table.h"

namespace kcos {

enum class Rounding { nearest, upward, downward, toward_zero };

// The rounding modes by their command-line names, to nearest first.
inline constexpr NameTable<Rounding, 4> kRoundingNames{{
    {"nearest", Rounding::nearest},
    {"upward", Rounding::upward},
    {"downward", Rounding::downward},
    {"towardzero", Rounding::toward_zero},
}};

inline std::optional<Rounding> rounding_from_name(std::string_view name) {
  return value_named(kRoundingNames, name);
}
inline std::string_view rounding_name(Rounding mode) { return name_of(kRoundingNames, mode); }

// "to nearest", "upward", "downward", "toward zero".
inline const char* rounding_title(Rounding mode) {
  switch (mode) {
    case Rounding::upward: return "upward";
    case Rounding::downward: return "downward";
    case Rounding::toward_zero: return "toward zero";
    case Rounding::nearest: break;
  }
  return "to nearest";
}

// The mode as <cfenv> names it: FE_TONEAREST, FE_UPWARD, ...; -1, which
// fesetround refuses, where the target defines no such mode.
inline int fe_rounding(Rounding mode) {
  switch (mode) {
    case Rounding::nearest: return FE_TONEAREST;
#ifdef FE_UPWARD
    case Rounding::upward: return FE_UPWARD;
#endif
#ifdef FE_DOWNWARD
    case Rounding::downward: return FE_DOWNWARD;
#endif
#ifdef FE_TOWARDZERO
    case Rounding::toward_zero: return FE_TOWARDZERO;
#endif
    default: break;
  }
  return -1;
}

// Whether `mode` can be set on this target: fesetround takes effect (not
// so on WebAssembly, which always rounds to nearest, or soft-float ARM).
inline bool rounding_available(Rounding mode) { return flags::rounding_takes_effect(fe_rounding(mode)); }

// kernel_fn(x, y) with the rounding mode set to `mode` for this call alone
// and restored after it; the kernel itself never changes the mode.
inline double call_in_mode(double (*kernel_fn)(double, double), double x, double y, Rounding mode) {
  if (mode == Rounding::nearest) return kernel_fn(x, y);  // the programs' own mode
  const int saved = std::fegetround();
  std::fesetround(fe_rounding(mode));
  // An opaque call: the compiler can move no arithmetic of its own across it.
  const double r = kernel_fn(x, y);
  std::fesetround(saved);
  return r;
}

inline double kernel_in_mode(double x, double y, Rounding mode) {
  return call_in_mode(&__kernel_cos, x, y, mode);
}

}  // namespace kcos

#endif
