// SPDX-License-Identifier: MIT
// The IEEE exception flags: naming them, and capturing those one call
// raises.  Header-only, so dependency-free programs can use it too.
#ifndef KCOS_SUPPORT_FENV_FLAGS_H
#define KCOS_SUPPORT_FENV_FLAGS_H

#include <cfenv>
#include <string>
#include <utility>

namespace kcos::flags {

// "invalid|inexact", or "none".
inline std::string names(int flags) {
  static constexpr std::pair<int, const char*> kNames[] = {
      {FE_INVALID, "invalid"}, {FE_DIVBYZERO, "divbyzero"}, {FE_OVERFLOW, "overflow"},
      {FE_UNDERFLOW, "underflow"}, {FE_INEXACT, "inexact"}};
  std::string s;
  for (const auto& [f, name] : kNames) {
    if (flags & f) {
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

}  // namespace kcos::flags

#endif
