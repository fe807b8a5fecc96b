// SPDX-License-Identifier: MIT
// Counts as kcos reads them: exact integers from 1 to 2^64 - 1 in digits,
// exponent form or powers, and one line naming the range for anything
// else.  The expected values are the integers themselves, written out.
#include <variant>

#include "text/count_parse.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using tool::parse_count;
using tool::ParseError;

constexpr std::uint64_t kMax = UINT64_MAX;

TEST(CountParse, AcceptsExactIntegersInEachForm) {
  struct Case {
    const char* text;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"1", 1},
      {"0001", 1},
      {"10000000", 10'000'000},
      {"18446744073709551615", kMax},
      {"1e9", 1'000'000'000},
      {"1E9", 1'000'000'000},
      {"1e+9", 1'000'000'000},
      {"2.5e9", 2'500'000'000},
      {"1.8446744073709551615e19", kMax},
      {"100e-2", 1},
      {"12.000", 12},
      {"10^9", 1'000'000'000},
      {"2^63", std::uint64_t{1} << 63},
      {"2^0", 1},
      {"1^99999999999999999999999", 1},
      {"3^40", 12157665459056928801u},
  };
  for (const Case& c : cases) {
    const auto r = parse_count(c.text, 1, kMax);
    ASSERT_TRUE(std::holds_alternative<std::uint64_t>(r))
        << c.text << ": " << std::get<ParseError>(r).message;
    EXPECT_EQ(std::get<std::uint64_t>(r), c.value) << c.text;
  }
}

TEST(CountParse, RefusesWhatIsNoCountInRangeNamingTheRange) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"0", "too small"},
      {"0e5", "too small"},
      {"18446744073709551616", "too large"},
      {"99999999999999999999999", "too large"},
      {"1e20", "too large"},
      {"2^64", "too large"},
      {"10^99999999999999999999999", "too large"},
      {"1e99999999999999999999", "too large"},
      {"1.5e0", "not a whole number"},
      {"1e-1", "not a whole number"},
      {"0.5", "not a whole number"},
      // An integer below zero is one: negative (was "not an integer").
      {"-1", "negative"},
      {"-1e3", "negative"},
      {"--1", "not an integer"},
      {"+5", "not an integer"},
      {"", "not an integer"},
      {"1e", "not an integer"},
      {"e9", "not an integer"},
      {"1 000", "not an integer"},
      {"0x10", "not an integer"},
      {"10^-1", "not an integer"},
      {"inf", "not an integer"},
      // An exponent whose sum with the fraction's length passes 2^64 - 1,
      // which once wrapped to a small shift: 15 and 10.
      {"1.5e-18446744073709551615", "not a whole number"},
      {"1.0e-18446744073709551615", "not a whole number"},
      {"12.34e-18446744073709551614", "not a whole number"},
      {"1.5e-18446744073709551614", "not a whole number"},
  };
  for (const Case& c : cases) {
    const auto r = parse_count(c.text, 1, kMax);
    ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << "accepted '" << c.text << "'";
    const std::string& m = std::get<ParseError>(r).message;
    EXPECT_EQ(m.rfind("'" + std::string(c.text) + "': " + c.why + ";", 0), 0u) << m;
    // The range in plain digits, never a double's 309 digits; how a count
    // is written only for a text that is none.
    EXPECT_NE(m.find("give an integer from 1 to 18446744073709551615"), std::string::npos) << m;
    EXPECT_EQ(m.ends_with(" (in digits, or as 1e9 or 10^9)"), std::string_view(c.why).starts_with("not "))
        << m;
    EXPECT_EQ(m.find('\n'), std::string::npos) << m;
  }
}

TEST(CountParse, HonoursTheBoundsGiven) {
  EXPECT_EQ(std::get<std::uint64_t>(parse_count("0", 0, 1024)), 0u);
  EXPECT_EQ(std::get<std::uint64_t>(parse_count("2^10", 0, 1024)), 1024u);
  const auto over = parse_count("1025", 0, 1024);
  ASSERT_TRUE(std::holds_alternative<ParseError>(over));
  EXPECT_EQ(std::get<ParseError>(over).message,
            "'1025': too large; give an integer from 0 to 1024");
}

}  // namespace
}  // namespace kcos::test
