// SPDX-License-Identifier: MIT
// User text in kcos's messages and JSON: nothing in it can reach the
// terminal raw (controls, escape sequences, bytes that are no UTF-8),
// long text is cut short saying how long it was, and JSON strings stay
// valid JSON.
#include "text/json_writer.h"
#include "text/quoted_text.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using tool::escaped;
using tool::in_quotes;
using tool::json_string;

TEST(QuotedText, ControlAndInvalidBytesAreEscaped) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"0.5", "0.5"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},  // an ANSI colour sequence
      {"line\nbreak\r", "line\\x0Abreak\\x0D"},
      {"del\x7f", "del\\x7F"},
      {"\xc2\x9b\x32J", "\\xC2\\x9B2J"},                 // U+009B, the C1 control CSI
      {"\xff\xfe", "\\xFF\\xFE"},                        // no UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},                        // an overlong '/'
      {"\xe2\x82", "\\xE2\\x82"},                        // cut off
      {"r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9"},  // UTF-8 letters stay
      {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},              // the euro sign
      // Bidi controls, which would show what follows them reordered.
      {"a\xe2\x80\xae" "cba", "a\\xE2\\x80\\xAEcba"},       // U+202E RIGHT-TO-LEFT OVERRIDE
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},  // U+2066, U+2069 isolates
      {"\xe2\x80\x8f", "\\xE2\\x80\\x8F"},                   // U+200F RIGHT-TO-LEFT MARK
      {"\xd8\x9c", "\\xD8\\x9C"},                               // U+061C ARABIC LETTER MARK
      {"\xe2\x80\xad\xe2\x80\xaa", "\\xE2\\x80\\xAD\\xE2\\x80\\xAA"},  // U+202D, U+202A
      {"\xe2\x80\xa9", "\xe2\x80\xa9"},                 // U+2029, just before them, stays
      {"\xe2\x80\xaf", "\xe2\x80\xaf"},                 // U+202F, just after, stays
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
}

TEST(QuotedText, LongTextIsCutShortWithItsLength) {
  EXPECT_EQ(in_quotes("abc"), "'abc'");
  const std::string big(200'000'000 / 1000, 'x');  // 200 kB
  const std::string q = in_quotes(big);
  EXPECT_EQ(q, "'" + std::string(tool::kQuotedBytes, 'x') + "...' (200000 bytes)");
  // Never inside a UTF-8 character.
  const std::string accents = std::string(tool::kQuotedBytes - 1, 'x') + "\xc3\xa9\xc3\xa9";
  EXPECT_EQ(in_quotes(accents), "'" + std::string(tool::kQuotedBytes - 1, 'x') + "...' (67 bytes)");
}

TEST(QuotedText, JsonStringsEscapeWhatJsonMust) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_string(std::string("\n\t\0\x1b", 4)), "\"\\u000a\\u0009\\u0000\\u001b\"");
  EXPECT_EQ(json_string("\x7f\xc2\x85"), "\"\\u007f\\u0085\"");
  EXPECT_EQ(json_string("\xff"), "\"\\ufffd\"");
  EXPECT_EQ(json_string("\xe2\x80\xae"), "\"\\u202e\"");
  EXPECT_EQ(json_string("r\xc3\xa9sum\xc3\xa9"), "\"r\xc3\xa9sum\xc3\xa9\"");
}

TEST(QuotedText, JsonNumbersCarryTheirHexForm) {
  const std::string j = tool::JsonObject()
                            .number("a", 0.1)
                            .number("b", std::numeric_limits<double>::infinity())
                            .number("c", -std::numeric_limits<double>::quiet_NaN())
                            .integer("d", UINT64_MAX)
                            .number_and_bits("e", -0.0)
                            .str();
  EXPECT_EQ(j,
            "{\"a\":0.1,\"a_hex\":\"0x1.999999999999ap-4\",\"b\":null,\"b_hex\":\"inf\",\"c\":null,"
            "\"c_hex\":\"-nan\",\"d\":18446744073709551615,\"e\":-0,\"e_hex\":\"-0x0p+0\","
            "\"e_bits\":\"8000000000000000\"}");
}

}  // namespace
}  // namespace kcos::test
