// SPDX-License-Identifier: MIT
// The binary64 rounding directions: their names on the command line and in
// reports, and the kernel called in one of them.  The kernel's results are
// measured in each, against cos(x + y) correctly rounded the same way.
#ifndef KCOS_SUPPORT_ROUNDING_MODES_H
#define KCOS_SUPPORT_ROUNDING_MODES_H

#include <cfenv>
#include <optional>
#include <string_view>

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

// The mode as <cfenv> names it: FE_TONEAREST, FE_UPWARD, ...
inline int fe_rounding(Rounding mode) {
  switch (mode) {
    case Rounding::upward: return FE_UPWARD;
    case Rounding::downward: return FE_DOWNWARD;
    case Rounding::toward_zero: return FE_TOWARDZERO;
    case Rounding::nearest: break;
  }
  return FE_TONEAREST;
}

// __kernel_cos(x, y) with the rounding mode set to `mode` for this call
// alone and restored after it; the kernel itself never changes the mode.
inline double kernel_in_mode(double x, double y, Rounding mode) {
  if (mode == Rounding::nearest) return __kernel_cos(x, y);  // the programs' own mode
  const int saved = std::fegetround();
  std::fesetround(fe_rounding(mode));
  // An opaque call: the compiler can move no arithmetic of its own across it.
  const double r = __kernel_cos(x, y);
  std::fesetround(saved);
  return r;
}

}  // namespace kcos

#endif
