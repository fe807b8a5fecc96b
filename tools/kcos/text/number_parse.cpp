// SPDX-License-Identifier: MIT
#include "text/number_parse.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "text/quoted_text.h"

namespace kcos::tool {
namespace {

constexpr std::string_view kBitsPrefix = "bits:";

ParseError error(std::string_view text, std::string_view why) {
  return {in_quotes(text) + ": " + std::string(why)};
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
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

// Whether the significand of a decimal or hex float has a non-zero digit:
// the digits before the exponent's letter (e, or p for hex).
bool has_nonzero_digit(std::string_view text) {
  std::size_t i = text.find_first_not_of("+-");
  if (i == std::string_view::npos) return false;
  const bool hex = starts_with_nocase(text.substr(i), "0x");
  if (hex) i += 2;
  for (; i < text.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    if (c == (hex ? 'p' : 'e')) break;
    if (c != '0' && c != '.') return true;
  }
  return false;
}

// Whether a decimal or hex float is hex: "0x" after its sign.
bool has_hex_prefix(std::string_view text) {
  const std::size_t i = text.find_first_not_of("+-");
  return i != std::string_view::npos && starts_with_nocase(text.substr(i), "0x");
}

}  // namespace

std::variant<double, ParseError> parse_number(std::string_view text) {
  if (text.empty()) return error(text, "empty number");
  if (starts_with_nocase(text, kBitsPrefix)) return parse_bits(text);
  // strtod reads decimal and hex floats alike, in the C locale this tool
  // never changes; it needs a terminated copy, and it would skip leading
  // white space.
  const std::string copy(text);
  if (std::isspace(static_cast<unsigned char>(copy[0]))) return error(text, "not a number");
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str()) return error(text, "not a number");
  // A NUL stops strtod as the end of the text would: only the whole text counts.
  const auto used = static_cast<std::size_t>(end - copy.c_str());
  if (used != copy.size()) {
    // "0x1.8p", "1e+": strtod stops before an exponent letter with no digits.
    const std::string_view rest = text.substr(used);
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
    const bool hex = has_hex_prefix(text);
    if ((letter == (hex ? 'p' : 'e')) &&
        (rest.size() == 1 || (rest.size() == 2 && (rest[1] == '+' || rest[1] == '-'))))
      return error(text, std::string("the exponent after '") + rest[0] + "' is missing");
    return error(text, "trailing characters " + in_quotes(rest));
  }
  if (errno == ERANGE && std::isinf(v))
    return error(text, "out of range for a double (above 1.7976931348623157e308)");
  if (v == 0 && has_nonzero_digit(text))
    return error(text,
                 "too small for a double: it rounds to zero (the smallest subnormal is "
                 "4.9406564584124654e-324, 0x1p-1074); write 0 for zero");
  return v;
}

bool looks_like_signed_number(std::string_view text) {
  if (text.size() < 2 || (text[0] != '-' && text[0] != '+')) return false;
  const std::string_view rest = text.substr(1);
  return starts_with_nocase(rest, "nan") || starts_with_nocase(rest, "inf") ||
         std::isdigit(static_cast<unsigned char>(rest[0])) || rest[0] == '.';
}

}  // namespace kcos::tool
