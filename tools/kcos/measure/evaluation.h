// SPDX-License-Identifier: MIT
// One evaluation of the kernel as kcos reports it: the result, the branch and piece
// that produced it, the MPFR reference, the error and the flags raised.
#ifndef KCOS_TOOLS_EVALUATION_H
#define KCOS_TOOLS_EVALUATION_H

#include <cstdint>
#include <string>

#include "k_cos_branches.h"
#include "mpfr_reference.h"
#include "text/number_format.h"

namespace kcos::tool {

// Where (x, y) stands against the kernel's contract, |x| <= pi/4 rounded
// and |y| <= ulp(x)/2: the first condition it breaks.
enum class Contract { inside, x_not_a_number, x_above_pi4, y_not_a_number, y_above_half_ulp };

Contract contract_of(double x, double y);
// "inside", or "outside: " and why: "|x| > pi/4", "|y| > ulp(x)/2",
// "x is NaN", "y is NaN".
const char* contract_text(Contract c);

struct Evaluation {
  double x = 0, y = 0;
  double result = 0;
  Piece piece = Piece::tiny;  // the piece of the proof, and with it the kernel's branch
  double qx = 0;              // the split term, where the piece has one
  double reference = 0;           // cos(x + y) rounded to binary64 in the mode (MPFR)
  bool correctly_rounded = false;  // result is the reference, or both are NaNs
  double error_ulps = 0;           // |result - cos(x + y)| in ulps (MPFR)
  int flags = 0;                 // FE_* raised by the call alone
  Rounding rounding = Rounding::nearest;  // the mode of the call
  Contract contract = Contract::inside;
};

// One call of the kernel, in `mode`, against MPFR's cos(x + y) correctly
// rounded in the same mode.
Evaluation evaluate(double x, double y, Rounding mode = Rounding::nearest);

// "inexact|underflow", or "none".
std::string flag_names(int flags);

std::string format_text(const Evaluation& e);
// One line, no newline; line_number > 0 (a line of standard input) adds
// a field "line" first.
std::string format_json(const Evaluation& e, std::uint64_t line_number = 0);

}  // namespace kcos::tool

#endif
