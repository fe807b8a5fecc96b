// SPDX-License-Identifier: MIT
#include "text/json_writer.h"

#include <cmath>
#include <cstdio>

#include "text/number_format.h"
#include "text/quoted_text.h"

namespace kcos::tool {

// Builds JSON by appending to strings. JsonObject's setters turn a value into JSON text and hand
// it to field(), which adds the comma and the key and returns the object, so calls chain as in
// point_json(); str() adds the braces. Keys and text values pass through json_string(), which
// steps through them with utf8_at().
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto c = utf8_at(s, i);
    if (!c) {
      out += "\\ufffd";
      // Skips a single byte, so decoding resumes at the very next one and each undecodable byte
      // gives its own U+FFFD.
      ++i;
      continue;
    }
    if (c->code == '"' || c->code == '\\') {
      out += '\\';
      out += static_cast<char>(c->code);
    } else if (is_control(c->code)) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(c->code));
      out += u;
    } else {
      out.append(s.substr(i, c->length));
    }
    i += c->length;
  }
  return out + "\"";
}

// The value goes in as it is, so callers must pass finished JSON. Fields keep call order, and a
// repeated key is not detected.
JsonObject& JsonObject::field(std::string_view key, std::string_view value) {
  if (!body_.empty()) body_ += ',';
  body_ += json_string(key);
  body_ += ':';
  body_ += value;
  return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
  return field(key, json_string(value));
}

JsonObject& JsonObject::integer(std::string_view key, std::uint64_t value) {
  return field(key, std::to_string(value));
}

JsonObject& JsonObject::boolean(std::string_view key, bool value) {
  return field(key, value ? "true" : "false");
}

JsonObject& JsonObject::null(std::string_view key) { return field(key, "null"); }

JsonObject& JsonObject::number(std::string_view key, double value) {
  field(key, std::isfinite(value) ? shortest_decimal(value) : "null");
  return field(std::string(key) + "_hex", json_string(hex_float(value)));
}

// For 1.0 under "x", the last of the three fields is "x_bits":"3FF0000000000000".
JsonObject& JsonObject::number_and_bits(std::string_view key, double value) {
  number(key, value);
  return field(std::string(key) + "_bits", json_string(bits_hex(value)));
}

JsonObject& JsonObject::json(std::string_view key, std::string_view value) { return field(key, value); }

std::string json_array(const std::vector<std::string>& values) {
  std::string s = "[";
  for (std::size_t k = 0; k < values.size(); ++k) s += (k ? "," : "") + values[k];
  return s + "]";
}

std::string point_json(const sweep::Point& p) {
  return JsonObject()
      .number_and_bits("x", p.x)
      .number_and_bits("y", p.y)
      .number_and_bits("result", p.result)
      .number("error_ulps", p.error_ulps)
      .str();
}

}  // namespace kcos::tool
