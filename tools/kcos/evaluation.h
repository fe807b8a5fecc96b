// One evaluation of the kernel as kcos reports it: the result, the branch
// that produced it, the MPFR reference, the error and the flags raised.
#ifndef KCOS_TOOLS_EVALUATION_H
#define KCOS_TOOLS_EVALUATION_H

#include <string>

namespace kcos::tool {

enum class Branch { tiny, narrow, wide };

struct Evaluation {
  double x = 0, y = 0;
  double result = 0;
  Branch branch = Branch::tiny;
  double qx = 0;                 // the wide branch's split term
  double correctly_rounded = 0;  // cos(x + y) rounded to binary64 (MPFR)
  double error_ulps = 0;         // |result - cos(x + y)| in ulps (MPFR)
  int flags = 0;                 // FE_* raised by the call alone
};

Evaluation evaluate(double x, double y);

const char* branch_name(Branch b);
// "inexact|underflow", or "none".
std::string flag_names(int flags);
// The binary64 bit pattern as 16 upper-case hex digits.
std::string bits_hex(double d);
// C99 hex float, "%a".
std::string hex_float(double d);
// The shortest decimal that reads back as d.
std::string shortest_decimal(double d);

std::string format_text(const Evaluation& e);
std::string format_json(const Evaluation& e);  // one line, no newline

}  // namespace kcos::tool

#endif
