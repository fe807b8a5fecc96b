// SPDX-License-Identifier: MIT
#include "number_parse.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kcos::tool {
namespace {

constexpr std::string_view kBitsPrefix = "bits:";

ParseError error(std::string_view text, std::string_view why) {
  return {"'" + std::string(text) + "': " + std::string(why)};
}

std::variant<double, ParseError> parse_bits(std::string_view text) {
  std::string_view digits = text.substr(kBitsPrefix.size());
  if (digits.size() != 16) return error(text, "a bit pattern needs exactly 16 hex digits");
  std::uint64_t b = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), b, 16);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return error(text, "not a hexadecimal bit pattern");
  return std::bit_cast<double>(b);
}

}  // namespace

std::variant<double, ParseError> parse_number(std::string_view text) {
  if (text.empty()) return error(text, "empty number");
  if (text.starts_with(kBitsPrefix)) return parse_bits(text);
  // strtod reads decimal and hex floats alike, in the C locale this tool
  // never changes; it needs a terminated copy.
  const std::string copy(text);
  if (copy.find_first_of(" \t\n\v\f\r") != std::string::npos)
    return error(text, "not a number");
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str()) return error(text, "not a number");
  if (*end != '\0') return error(text, "trailing characters '" + std::string(end) + "'");
  if (errno == ERANGE && std::isinf(v)) return error(text, "out of range for a double");
  return v;  // an underflow is the correctly rounded subnormal or zero
}

}  // namespace kcos::tool
