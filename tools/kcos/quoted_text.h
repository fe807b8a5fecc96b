// SPDX-License-Identifier: MIT
// User text as kcos messages show it: in single quotes, cut short, and
// with every byte that could move the cursor, change the terminal's state
// or not be text at all (control bytes, DEL, C1 controls, bytes that are no
// UTF-8) written as \xHH, so that no input can paint the terminal.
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

// Whether a character is a control: C0, DEL or C1.
constexpr bool is_control(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

}  // namespace kcos::tool

#endif
