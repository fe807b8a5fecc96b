// SPDX-License-Identifier: MIT
// Counts as kcos reads them (samples, a budget, a seed, threads): an
// integer written in digits ("1000000"), in exponent form when the value
// is a whole number ("1e6", "2.5e9"), or as a power ("10^9", "2^40").
// Values are exact: nothing is rounded, and no arithmetic can wrap.
#ifndef KCOS_TOOLS_COUNT_PARSE_H
#define KCOS_TOOLS_COUNT_PARSE_H

#include <cstdint>
#include <string_view>
#include <variant>

#include "text/number_parse.h"

namespace kcos::tool {

// The count the text denotes, if it lies in [least, most]; otherwise one
// line naming the text, why, and the range in plain digits.
std::variant<std::uint64_t, ParseError> parse_count(std::string_view text, std::uint64_t least,
                                                    std::uint64_t most);

}  // namespace kcos::tool

#endif
