// kcos eval: the report for known vectors, and bad lines reported with their
// line number without stopping the good ones.
#include <cfenv>
#include <sstream>

#include "eval_command.h"
#include "evaluation.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using tool::Branch;

TEST(EvalOutput, KnownVectors) {
  struct Case {
    std::uint64_t x, y, result, correctly_rounded;
    Branch branch;
    std::uint64_t qx;
    int flags;
  };
  const Case cases[] = {
      {0x0000000000000000, 0, 0x3FF0000000000000, 0x3FF0000000000000, Branch::tiny, 0, 0},
      {0x3E30000000000000, 0, 0x3FF0000000000000, 0x3FF0000000000000, Branch::tiny, 0, FE_INEXACT},
      {0x3FB999999999999A, 0, 0x3FEFD712F9A817C0, 0x3FEFD712F9A817C1, Branch::narrow, 0, FE_INEXACT},
      {0x3FD3333300000000, 0, 0x3FEE921DDBBFC253, 0x3FEE921DDBBFC253, Branch::wide, 0x3FB3333300000000, FE_INEXACT},
      {0x3FE0000000000000, 0, 0x3FEC1528065B7D50, 0x3FEC1528065B7D50, Branch::wide, 0x3FC0000000000000, FE_INEXACT},
      {0x3FE9000000000000, 0, 0x3FE6B898FA9EFB5D, 0, Branch::wide, 0x3FC9000000000000, FE_INEXACT},
      {0x3FE9000100000000, 0, 0x3FE6B898465AA615, 0, Branch::wide, 0x3FD2000000000000, FE_INEXACT},
      {0x3FE921FB54442D18, 0x3C81A62633145C07, 0x3FE6A09E667F3BCD, 0x3FE6A09E667F3BCD, Branch::wide, 0x3FD2000000000000, FE_INEXACT},
  };
  for (const Case& c : cases) {
    const tool::Evaluation e = tool::evaluate(from_bits(c.x), from_bits(c.y));
    EXPECT_EQ(bits(e.result), c.result) << hex(c.x);
    if (c.correctly_rounded != 0) {
      EXPECT_EQ(bits(e.correctly_rounded), c.correctly_rounded) << hex(c.x);
    }
    EXPECT_EQ(e.branch, c.branch) << hex(c.x);
    if (c.branch == Branch::wide) {
      EXPECT_EQ(bits(e.qx), c.qx) << hex(c.x);
    }
    EXPECT_EQ(e.flags, c.flags) << hex(c.x);
    EXPECT_LT(e.error_ulps, 1.0) << hex(c.x);
  }
}

TEST(EvalOutput, TextAndJsonCarryTheBits) {
  const tool::Evaluation e = tool::evaluate(0.1, 0.0);
  const std::string text = tool::format_text(e);
  EXPECT_NE(text.find("result  3FEFD712F9A817C0  0x1.fd712f9a817cp-1  0.9950041652780257"), std::string::npos) << text;
  EXPECT_NE(text.find("mpfr    3FEFD712F9A817C1"), std::string::npos) << text;
  EXPECT_NE(text.find("branch  narrow"), std::string::npos) << text;
  EXPECT_NE(text.find("flags   inexact"), std::string::npos) << text;
  const std::string json = tool::format_json(e);
  EXPECT_NE(json.find("\"result_bits\":\"3FEFD712F9A817C0\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"branch\":\"narrow\""), std::string::npos) << json;
  EXPECT_EQ(json.find('\n'), std::string::npos);
}

TEST(EvalOutput, BadLinesAreReportedAndTheRestAnswered) {
  std::istringstream in("0.5\n\nabc\n1 2 3\n1e999\n0.5 junk2\n0x1p-3 0\n");
  std::ostringstream out, err;
  const int status = tool::eval_stream(in, tool::Format::json, out, err);
  EXPECT_EQ(status, 2);
  const std::string o = out.str(), e = err.str();
  EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 2) << o;  // lines 1 and 7
  const char* expected[] = {"line 2: empty line", "line 3: 'abc': not a number",
                            "line 4: expected X [Y], got 3 fields", "line 5: '1e999': out of range",
                            "line 6: 'junk2': not a number"};
  for (const char* m : expected) EXPECT_NE(e.find(m), std::string::npos) << m << "\n" << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 5) << e;
}

}  // namespace
}  // namespace kcos::test
