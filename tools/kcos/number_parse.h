// SPDX-License-Identifier: MIT
// Numbers as kcos reads them: decimal ("0.5", "-1e-30", "inf", "nan"), C99
// hex floats ("0x1.8p-1"), and raw binary64 bit patterns written
// "bits:3FE921FB54442D18" (exactly 16 hex digits; the prefix keeps them
// apart from hex floats, which also start with 0x).
#ifndef KCOS_TOOLS_NUMBER_PARSE_H
#define KCOS_TOOLS_NUMBER_PARSE_H

#include <string>
#include <string_view>
#include <variant>

namespace kcos::tool {

struct ParseError {
  std::string message;  // names the offending text
};

// The double the text denotes, rounded to nearest when it is decimal or a
// hex float with more digits than fit; values below the subnormal range
// round to zero, values beyond the largest finite double are an error.
std::variant<double, ParseError> parse_number(std::string_view text);

}  // namespace kcos::tool

#endif
