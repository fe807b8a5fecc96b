// SPDX-License-Identifier: MIT
// kcos eval (commands/eval.cpp) evaluates given pairs, or pairs read line
// by line: how it reads and answers them.
#ifndef KCOS_TOOLS_EVAL_COMMAND_H
#define KCOS_TOOLS_EVAL_COMMAND_H

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "rounding_modes.h"
#include "text/diagnostics.h"
#include "mpfr_reference.h"

namespace kcos::tool {

enum class Format { text, json };

// Evaluates one "X [Y]" pair from the fields of a line (or of the command
// line, with line_number 0), the kernel running in `mode`.  On bad input
// reports one error naming the text (and the line) and returns false.
bool eval_fields(const std::vector<std::string>& fields, std::uint64_t line_number, Format format,
                 std::ostream& out, const Diagnostics& errors, Rounding mode = Rounding::nearest);

// Evaluates every line of in: blank lines and lines starting with '#' are
// skipped, bad lines reported and skipped, lines longer than
// kMaxLineBytes refused unread.  Stops early when out fails, and when a
// read fails (after answering the lines read before).  Returns the exit
// status: 0; kExitUsage (exit_status.h) if any line was bad; or
// kExitOutputFailed if a read failed.
int eval_stream(std::istream& in, Format format, std::ostream& out, const Diagnostics& errors,
                Rounding mode = Rounding::nearest);

// The fields of a line: split at spaces and tabs; anything else, control
// bytes included, belongs to a field.
std::vector<std::string> fields_of(std::string_view line);

}  // namespace kcos::tool

#endif
