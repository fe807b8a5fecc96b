// SPDX-License-Identifier: MIT
// Doubles as kcos writes them: the bit pattern, the C99 hex form and the
// shortest decimal that reads back as the same double.
#ifndef KCOS_TOOLS_NUMBER_FORMAT_H
#define KCOS_TOOLS_NUMBER_FORMAT_H

#include <string>

namespace kcos::tool {

// The binary64 bit pattern as 16 upper-case hex digits.
std::string bits_hex(double d);
// C99 hex float, "%a".
std::string hex_float(double d);
// The shortest decimal that reads back as d.
std::string shortest_decimal(double d);

}  // namespace kcos::tool

#endif
