// SPDX-License-Identifier: MIT
// The JSON kcos writes: objects of fields in a fixed order, on one line.
// Numbers are JSON numbers: integers in full, doubles as the shortest
// decimal that reads back as the same double, each with a twin field
// NAME_hex holding its C99 hex form; a double JSON cannot hold (NaN,
// infinities) is null there, its hex twin ("inf", "-nan") saying which.
// Bit patterns are strings of 16 hex digits.
#ifndef KCOS_TOOLS_JSON_WRITER_H
#define KCOS_TOOLS_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accuracy_sweep.h"

namespace kcos::tool {

// A JSON string: quotes, backslashes and controls escaped; a byte that is
// no UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view value);
  JsonObject& integer(std::string_view key, std::uint64_t value);
  JsonObject& boolean(std::string_view key, bool value);
  JsonObject& null(std::string_view key);
  // "key": number or null, "key_hex": "%a".
  JsonObject& number(std::string_view key, double value);
  // As number(), and "key_bits": the bit pattern.
  JsonObject& number_and_bits(std::string_view key, double value);
  // A value already written as JSON: an object or an array.
  JsonObject& json(std::string_view key, std::string_view value);

  std::string str() const { return "{" + body_ + "}"; }

 private:
  JsonObject& field(std::string_view key, std::string_view value);
  std::string body_;
};

// [a,b,...] from values already written as JSON.
std::string json_array(const std::vector<std::string>& values);

// A sample and its error: {"x":..,"x_hex":..,"x_bits":..,"y":..,
// "result":..,"error_ulps":..}, each with its twins.
std::string point_json(const sweep::Point& p);

}  // namespace kcos::tool

#endif
