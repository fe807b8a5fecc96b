// SPDX-License-Identifier: MIT
#include "text/count_parse.h"

#include <cctype>
#include <optional>
#include <string>

#include "text/quoted_text.h"

namespace kcos::tool {
namespace {

// The reasons a text is no count in range.
enum class Why { not_a_count, not_whole, too_large, negative };

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// a * b, or none past 2^64 - 1.
std::optional<std::uint64_t> times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Digits as an integer, or none past 2^64 - 1.
std::optional<std::uint64_t> integer(std::string_view digits) {
  std::uint64_t v = 0;
  for (const char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    const auto shifted = times(v, 10);
    if (!shifted || *shifted > UINT64_MAX - d) return std::nullopt;
    v = *shifted + d;
  }
  return v;
}

// base^exponent, or none past 2^64 - 1.
std::optional<std::uint64_t> power(std::uint64_t base, std::uint64_t exponent) {
  std::uint64_t r = 1;
  if (exponent == 0) return 1;
  if (base <= 1) return base;  // and no long loop
  for (std::uint64_t k = 0; k < exponent; ++k) {
    const auto next = times(r, base);
    if (!next) return std::nullopt;
    r = *next;
  }
  return r;
}

// "M^E" with M and E in digits.
std::variant<std::uint64_t, Why> read_power(std::string_view s, std::size_t caret) {
  const std::string_view base = s.substr(0, caret), exponent = s.substr(caret + 1);
  if (!all_digits(base) || !all_digits(exponent)) return Why::not_a_count;
  const auto b = integer(base);
  const auto e = integer(exponent);
  if (!b) return Why::too_large;
  if (!e) return *b <= 1 ? std::variant<std::uint64_t, Why>(*b) : Why::too_large;  // 0^E or 1^E
  const auto v = power(*b, *e);
  if (!v) return Why::too_large;
  return *v;
}

// "D[.F]e[+-]E" with digits D, F and E: D.F times 10^(+-E), when that is
// a whole number.
std::variant<std::uint64_t, Why> read_exponent_form(std::string_view significand, std::string_view exponent) {
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.remove_prefix(1);
  }
  const std::size_t dot = significand.find('.');
  std::string digits(significand.substr(0, dot));
  std::string_view fraction;
  if (dot != std::string_view::npos) fraction = significand.substr(dot + 1);
  if ((digits.empty() && fraction.empty()) || (!digits.empty() && !all_digits(digits)) ||
      (!fraction.empty() && !all_digits(fraction)) || !all_digits(exponent))
    return Why::not_a_count;
  digits += fraction;
  if (digits.find_first_not_of('0') == std::string::npos) return std::uint64_t{0};
  // The value is digits * 10^shift, shift = +-exponent - fraction digits.
  const auto e = integer(exponent);
  if (!e) return negative ? Why::not_whole : Why::too_large;
  if (negative || *e < fraction.size()) {
    // Whole only if the digits dropped below the point are zeros; a sum
    // past 2^64 - 1 drops more digits than there are.
    std::uint64_t drop = 0;
    if (!negative) {
      drop = fraction.size() - *e;
    } else if (__builtin_add_overflow(*e, fraction.size(), &drop)) {
      return Why::not_whole;
    }
    if (drop >= digits.size() ||
        digits.find_first_not_of('0', digits.size() - static_cast<std::size_t>(drop)) != std::string::npos)
      return Why::not_whole;
    digits.resize(digits.size() - static_cast<std::size_t>(drop));
  } else {
    const std::uint64_t zeros = *e - fraction.size();
    // 2^64 - 1 has 20 digits: any more zeros make too many.
    if (zeros > 20) return Why::too_large;
    digits.append(static_cast<std::size_t>(zeros), '0');
  }
  const std::size_t significant = digits.find_first_not_of('0');
  if (significant == std::string::npos) return Why::not_whole;
  const auto v = integer(std::string_view(digits).substr(significant));
  if (!v) return Why::too_large;
  return *v;
}

std::variant<std::uint64_t, Why> read_count(std::string_view s) {
  // "-5", "-1e3": a count, but below zero; "-0" is zero.
  if (s.size() > 1 && s[0] == '-' && s[1] != '-') {
    const auto magnitude = read_count(s.substr(1));
    if (const auto* v = std::get_if<std::uint64_t>(&magnitude)) return *v == 0 ? magnitude : Why::negative;
    return std::get<Why>(magnitude) == Why::not_a_count ? Why::not_a_count : Why::negative;
  }
  if (all_digits(s)) {
    const std::size_t first = s.find_first_not_of('0');
    if (first == std::string_view::npos) return std::uint64_t{0};
    const auto v = integer(s.substr(first));
    if (!v) return Why::too_large;
    return *v;
  }
  if (const std::size_t caret = s.find('^'); caret != std::string_view::npos) return read_power(s, caret);
  if (const std::size_t e = s.find_first_of("eE"); e != std::string_view::npos)
    return read_exponent_form(s.substr(0, e), s.substr(e + 1));
  // A decimal point without an exponent: whole only with zeros after it.
  if (s.find('.') != std::string_view::npos) return read_exponent_form(s, "0");
  return Why::not_a_count;
}

}  // namespace

std::variant<std::uint64_t, ParseError> parse_count(std::string_view text, std::uint64_t least,
                                                    std::uint64_t most) {
  const auto read = read_count(text);
  std::string why;
  // How a count is written, for a text that is none; a count out of range
  // is told only the range.
  bool how = false;
  if (const auto* v = std::get_if<std::uint64_t>(&read)) {
    if (*v >= least && *v <= most) return *v;
    why = *v < least ? "too small" : "too large";
  } else {
    switch (std::get<Why>(read)) {
      case Why::not_a_count:
        why = "not an integer";
        how = true;
        break;
      case Why::not_whole:
        why = "not a whole number";
        how = true;
        break;
      case Why::too_large:
        why = "too large";
        break;
      case Why::negative:
        why = "negative";
        break;
    }
  }
  return ParseError{in_quotes(text) + ": " + why + "; give an integer from " + std::to_string(least) +
                    " to " + std::to_string(most) + (how ? " (in digits, or as 1e9 or 10^9)" : "")};
}

}  // namespace kcos::tool
