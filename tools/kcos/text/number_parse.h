// SPDX-License-Identifier: MIT
// Numbers as kcos reads them: decimal ("0.5", "-1e-30"), C99 hex floats
// ("0x1.8p-1"), "nan" and "inf" or "infinity" with either sign, and raw
// binary64 bit patterns written "bits:3FE921FB54442D18" (exactly 16 hex
// digits; the prefix, in any case, keeps them apart from hex floats, which
// also start with 0x).  Letters may be in either case.
#ifndef KCOS_TOOLS_NUMBER_PARSE_H
#define KCOS_TOOLS_NUMBER_PARSE_H

#include <string>
#include <string_view>
#include <variant>

namespace kcos::tool {

struct ParseError {
  std::string message;  // names the offending text, quoted and cut short
};

// The double the text denotes, rounded to nearest when it is decimal or a
// hex float with more digits than fit; a subnormal result is kept.  The
// whole text must be the number: any byte after it, a NUL included, is an
// error.  So are values beyond the largest finite double and non-zero
// values that round to zero.
std::variant<double, ParseError> parse_number(std::string_view text);

// Whether text is spelled like a number with a sign, such as "-inf" or
// "-NaN", that a command-line parser could take for an option.
bool looks_like_signed_number(std::string_view text);

}  // namespace kcos::tool

#endif
