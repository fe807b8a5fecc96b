// SPDX-License-Identifier: MIT
// The number forms kcos accepts, and the bad inputs it refuses with a
// message naming the text.
#include <variant>

#include "text/number_parse.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using tool::parse_number;
using tool::ParseError;

TEST(NumberParse, AcceptsEachForm) {
  struct Case { const char* text; std::uint64_t bits; };
  const Case cases[] = {
      {"0.5", 0x3FE0000000000000},
      {"-1e-30", 0xB9B4484BFEEBC2A0},
      {"0.1", 0x3FB999999999999A},
      {"0x1.8p-1", 0x3FE8000000000000},
      {"-0x1.921fb54442d18p-1", 0xBFE921FB54442D18},
      {"0X1P-1074", 0x0000000000000001},
      {"4.9406564584124654e-324", 0x0000000000000001},
      {"2.4703282292062328e-324", 0x0000000000000001},  // just above half the least: rounds up
      {"2.2250738585072009e-308", 0x000FFFFFFFFFFFFF},  // the largest subnormal
      {"1e-320", 0x00000000000007E8},
      {"-0", 0x8000000000000000},
      {"0e-999", 0x0000000000000000},  // zero written so: no underflow
      {"-0.000", 0x8000000000000000},
      {"inf", 0x7FF0000000000000},
      {"-inf", 0xFFF0000000000000},
      {"INF", 0x7FF0000000000000},
      {"-Infinity", 0xFFF0000000000000},
      {"-infinity", 0xFFF0000000000000},
      {"bits:3FE921FB54442D18", 0x3FE921FB54442D18},
      {"bits:3fe921fb54442d18", 0x3FE921FB54442D18},
      {"BITS:3FE921FB54442D18", 0x3FE921FB54442D18},
      {"Bits:3fE921Fb54442D18", 0x3FE921FB54442D18},
      {"bits:8000000000000000", 0x8000000000000000},
      {"bits:7FF0000000000001", 0x7FF0000000000001},  // a signalling NaN, bit for bit
  };
  for (const Case& c : cases) {
    const auto r = parse_number(c.text);
    ASSERT_TRUE(std::holds_alternative<double>(r)) << c.text << ": " << std::get<ParseError>(r).message;
    EXPECT_EQ(bits(std::get<double>(r)), c.bits) << c.text;
  }
  for (const char* nan : {"nan", "NaN", "NAN", "-nan", "-NaN"}) {
    const auto r = parse_number(nan);
    ASSERT_TRUE(std::holds_alternative<double>(r)) << nan;
    EXPECT_TRUE(std::isnan(std::get<double>(r))) << nan;
    EXPECT_EQ(std::signbit(std::get<double>(r)), nan[0] == '-') << nan;
  }
}

TEST(NumberParse, RefusesBadTextNamingIt) {
  struct Case { const char* text; const char* message; };
  const Case cases[] = {
      {"", "empty"},
      {"abc", "'abc': not a number"},
      {"0.5x", "'0.5x': trailing characters 'x'"},
      {"1e999", "'1e999': out of range"},
      {"-1e999", "'-1e999': out of range"},
      {"0x1p99999", "'0x1p99999': out of range"},
      {"bits:3FE921FB", "exactly 16 hex digits"},
      {"bits:3FE921FB54442D1G", "not a hexadecimal bit pattern"},
      {"bits:+FE921FB54442D18", "not a hexadecimal bit pattern"},
      {"1,5", "trailing characters ',5'"},
      {" 1", "not a number"},
      // Non-zero decimals that round to zero: refused as their overflowing
      // kin are, with what to write instead.
      {"1e-400", "'1e-400': too small for a double: it rounds to zero"},
      {"-2e-324", "write 0 for zero"},
      {"2.4703282292062327e-324", "smallest subnormal is 4.9406564584124654e-324"},
      {"0x1p-1075", "too small for a double"},  // half the least subnormal, a tie to even
      {"bits:", "exactly 16 hex digits"},
      {"nan junk", "trailing characters ' junk'"},
  };
  for (const Case& c : cases) {
    const auto r = parse_number(c.text);
    ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << "accepted '" << c.text << "'";
    EXPECT_NE(std::get<ParseError>(r).message.find(c.message), std::string::npos)
        << c.text << ": " << std::get<ParseError>(r).message;
  }
}

// The whole text is the number: a NUL ends it no more than any other
// byte, and a message never copies a control byte or a long text raw.
TEST(NumberParse, NulAndControlBytesAreJunkShownEscaped) {
  const auto nul = parse_number(std::string_view("0.5\0garbage", 11));
  ASSERT_TRUE(std::holds_alternative<ParseError>(nul));
  EXPECT_EQ(std::get<ParseError>(nul).message, "'0.5\\x00garbage': trailing characters '\\x00garbage'");
  const auto escape = parse_number("1\x1b[2J");
  ASSERT_TRUE(std::holds_alternative<ParseError>(escape));
  EXPECT_EQ(std::get<ParseError>(escape).message, "'1\\x1B[2J': trailing characters '\\x1B[2J'");
  const std::string long_text = "1" + std::string(10'000, 'x');
  const auto junk = parse_number(long_text);
  ASSERT_TRUE(std::holds_alternative<ParseError>(junk));
  EXPECT_LT(std::get<ParseError>(junk).message.size(), 200u);
  EXPECT_NE(std::get<ParseError>(junk).message.find("(10001 bytes)"), std::string::npos);
}

}  // namespace
}  // namespace kcos::test
