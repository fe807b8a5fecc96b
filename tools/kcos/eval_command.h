// SPDX-License-Identifier: MIT
// kcos eval: evaluate given pairs, or pairs read line by line.
#ifndef KCOS_TOOLS_EVAL_COMMAND_H
#define KCOS_TOOLS_EVAL_COMMAND_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "mpfr_reference.h"

namespace kcos::tool {

enum class Format { text, json };

// Evaluates one "X [Y]" pair from the fields of a line (or of the command
// line, with line_number 0), the kernel running in `mode`.  On bad input
// writes one line naming the text (and the line) to err and returns false.
bool eval_fields(const std::vector<std::string>& fields, int line_number, Format format,
                 std::ostream& out, std::ostream& err, Rounding mode = Rounding::nearest);

// Evaluates every line of in; bad lines are reported and skipped.  Returns
// the exit status: 0, or 2 if any line was bad.
int eval_stream(std::istream& in, Format format, std::ostream& out, std::ostream& err,
                Rounding mode = Rounding::nearest);

}  // namespace kcos::tool

#endif
