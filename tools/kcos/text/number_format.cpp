// SPDX-License-Identifier: MIT
#include "text/number_format.h"

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace kcos::tool {

// Formats a double in three independent ways, each through a local buffer; here the zero padding
// keeps leading zeros, so 0.0 still gives 16 digits.
std::string bits_hex(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016" PRIX64, std::bit_cast<std::uint64_t>(d));
  return buf;
}

std::string hex_float(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

std::string shortest_decimal(double d) {
  char buf[64];
  // to_chars writes no terminator, so the string is built from the range up to end.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

}  // namespace kcos::tool
