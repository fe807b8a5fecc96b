// SPDX-License-Identifier: MIT
// The number forms kcos accepts, and the bad inputs it refuses with a
// message naming the text.
#include <variant>

#include "number_parse.h"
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
      {"1e-400", 0x0000000000000000},  // below the subnormals: rounds to 0
      {"-0", 0x8000000000000000},
      {"inf", 0x7FF0000000000000},
      {"-infinity", 0xFFF0000000000000},
      {"bits:3FE921FB54442D18", 0x3FE921FB54442D18},
      {"bits:3fe921fb54442d18", 0x3FE921FB54442D18},
      {"bits:8000000000000000", 0x8000000000000000},
      {"bits:7FF0000000000001", 0x7FF0000000000001},  // a signalling NaN, bit for bit
  };
  for (const Case& c : cases) {
    const auto r = parse_number(c.text);
    ASSERT_TRUE(std::holds_alternative<double>(r)) << c.text << ": " << std::get<ParseError>(r).message;
    EXPECT_EQ(bits(std::get<double>(r)), c.bits) << c.text;
  }
  EXPECT_TRUE(std::isnan(std::get<double>(parse_number("nan"))));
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
  };
  for (const Case& c : cases) {
    const auto r = parse_number(c.text);
    ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << "accepted '" << c.text << "'";
    EXPECT_NE(std::get<ParseError>(r).message.find(c.message), std::string::npos)
        << c.text << ": " << std::get<ParseError>(r).message;
  }
}

}  // namespace
}  // namespace kcos::test
