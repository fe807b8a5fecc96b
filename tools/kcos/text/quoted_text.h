// SPDX-License-Identifier: MIT
// User text as kcos messages show it: in single quotes, cut short, and
// with every byte that could move the cursor, change the terminal's state
// or not be text at all (control bytes, DEL, C1 controls, the bidi
// controls that reorder text, bytes that are no UTF-8) written as \xHH, so
// that no input can paint the terminal or disguise a message.
#ifndef KCOS_TOOLS_QUOTED_TEXT_H
#define KCOS_TOOLS_QUOTED_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kcos::tool {

inline constexpr std::size_t kQuotedBytes = 64;
// File names are shown longer: they are what a user must see to act.
inline constexpr std::size_t kQuotedPathBytes = 1024;

// 'text', or 'its first bytes...' (N bytes) when it is longer than
// `limit` bytes.
std::string in_quotes(std::string_view text, std::size_t limit = kQuotedBytes);

// The text with the bytes above escaped, whole: for the output of other
// programs, cut short by the caller.
std::string escaped(std::string_view text);

// The character whose UTF-8 form starts at s[i]: its code point and its
// length in bytes; none for a byte that starts no well-formed character.
struct Utf8Char {
  std::uint32_t code;
  std::size_t length;
};
std::optional<Utf8Char> utf8_at(std::string_view s, std::size_t i);

// Whether a character is a control: C0, DEL or C1, or one of the marks,
// embeddings, overrides and isolates that reorder the text around them
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which
// would make a message read otherwise than it is.
constexpr bool is_control(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace kcos::tool

#endif
