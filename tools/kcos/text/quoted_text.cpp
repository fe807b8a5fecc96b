// SPDX-License-Identifier: MIT
#include "text/quoted_text.h"

#include <cstdio>

namespace kcos::tool {

// Decodes UTF-8 and makes text printable. utf8_at() checks and decodes one character, and needs i
// to be inside s; escaped() walks the text with it, and in_quotes() shortens long text before
// escaping it.
std::optional<Utf8Char> utf8_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b = byte(i);
  if (b < 0x80) return Utf8Char{b, 1};
  std::size_t n = 0;
  std::uint32_t c = 0;
  // 0xC0 and 0xC1 could only start overlong forms, so two-byte leads begin at 0xC2.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    c = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    c = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    c = b & 0x07u;
  } else {
    return std::nullopt;
  }
  // Must come before the loop, which reads n - 1 bytes past i.
  if (i + n > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3Fu);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast is indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused.
  if (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
  return Utf8Char{c, n};
}

std::string escaped(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = utf8_at(text, i);
    if (c && !is_control(c->code)) {
      s.append(text.substr(i, c->length));
      i += c->length;
      continue;
    }
    // A control, or a byte that is no UTF-8: each byte in hex.
    const std::size_t n = c ? c->length : 1;
    // U+0085 is the bytes C2 85 and comes out as \xC2\x85.
    for (std::size_t k = 0; k < n; ++k) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X",
                    static_cast<unsigned>(static_cast<std::uint8_t>(text[i + k])));
      s += hex;
    }
    i += n;
  }
  return s;
}

std::string in_quotes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return "'" + escaped(text) + "'";
  // Cut on a character's boundary: back over UTF-8 continuation bytes.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  // The limit counts bytes before escaping, so the result can be longer; the size shown is that of
  // the whole text.
  return "'" + escaped(text.substr(0, cut)) + "...' (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace kcos::tool
