// SPDX-License-Identifier: MIT
// kcos eval: the report for known vectors, and bad lines reported with their
// line number without stopping the good ones.
#include <cfenv>
#include <limits>
#include <sstream>
#include <streambuf>

#include "commands/eval.h"
#include "measure/evaluation.h"
#include "test_support.h"

namespace kcos::test {
namespace {

// The published vectors and split terms, written out as bit patterns: an
// independent check of the branch model's thresholds too.
TEST(EvalOutput, KnownVectors) {
  struct Case {
    std::uint64_t x, y, result, reference;
    Piece piece;
    std::uint64_t qx;
    int flags;
  };
  const Case cases[] = {
      {0x0000000000000000, 0, 0x3FF0000000000000, 0x3FF0000000000000, Piece::tiny, 0, 0},
      {0x3E30000000000000, 0, 0x3FF0000000000000, 0x3FF0000000000000, Piece::tiny, 0, FE_INEXACT},
      {0x3FB999999999999A, 0, 0x3FEFD712F9A817C0, 0x3FEFD712F9A817C1, Piece::narrow, 0, FE_INEXACT},
      {0x3FD3333300000000, 0, 0x3FEE921DDBBFC253, 0x3FEE921DDBBFC253, Piece::wide_low, 0x3FB3333300000000, FE_INEXACT},
      {0x3FE0000000000000, 0, 0x3FEC1528065B7D50, 0x3FEC1528065B7D50, Piece::wide_high, 0x3FC0000000000000, FE_INEXACT},
      {0x3FE9000000000000, 0, 0x3FE6B898FA9EFB5D, 0, Piece::wide_high, 0x3FC9000000000000, FE_INEXACT},
      {0x3FE9000100000000, 0, 0x3FE6B898465AA615, 0, Piece::fixed, 0x3FD2000000000000, FE_INEXACT},
      {0x3FE921FB54442D18, 0x3C81A62633145C07, 0x3FE6A09E667F3BCD, 0x3FE6A09E667F3BCD, Piece::fixed, 0x3FD2000000000000, FE_INEXACT},
  };
  for (const Case& c : cases) {
    const tool::Evaluation e = tool::evaluate(from_bits(c.x), from_bits(c.y));
    EXPECT_EQ(bits(e.result), c.result) << hex(c.x);
    if (c.reference != 0) {
      EXPECT_EQ(bits(e.reference), c.reference) << hex(c.x);
      EXPECT_EQ(e.correctly_rounded, c.result == c.reference) << hex(c.x);
    }
    EXPECT_EQ(e.piece, c.piece) << hex(c.x);
    if (has_split_term(c.piece)) {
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

// The verdict, "correctly rounded" or not, for every kind of result: a
// NaN is right wherever cos(x + y) is NaN, whatever its sign or payload
// (the sweep counts it so), and the JSON key means that verdict alone.
TEST(EvalOutput, EveryResultHasOneVerdict) {
  struct Case {
    std::uint64_t x, y;
    bool correctly_rounded;
  };
  const Case cases[] = {
      {0x3FB999999999999A, 0, false},  // 0.1: ...C0, one ulp below MPFR's ...C1
      {0x3FE0000000000000, 0, true},   // 0.5
      {0x7FF8000000000000, 0, true},   // nan
      {0xFFF8000000000000, 0, true},   // -nan
      {0x7FF0000000000000, 0, true},   // inf: the kernel's NaN
      {0xFFF0000000000000, 0, true},   // -inf
      {0x7FF0000000000001, 0, true},   // a signalling NaN's pattern
      {0x3FE0000000000000, 0x7FF8000000000000, true},  // a NaN tail
  };
  for (const Case& c : cases) {
    const tool::Evaluation e = tool::evaluate(from_bits(c.x), from_bits(c.y));
    EXPECT_EQ(e.correctly_rounded, c.correctly_rounded) << hex(c.x);
    const std::string text = tool::format_text(e);
    EXPECT_NE(text.find(c.correctly_rounded ? " ulp, correctly rounded\n" : " ulp, not correctly rounded\n"),
              std::string::npos)
        << text;
    const std::string json = tool::format_json(e);
    EXPECT_NE(json.find(std::string("\"correctly_rounded\":") + (c.correctly_rounded ? "true" : "false")),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"reference_bits\":\""), std::string::npos) << json;
  }
}

// The contract is |x| <= pi/4 rounded (0x3FE921FB54442D18) and
// |y| <= ulp(x)/2; each edge, and the first number past it.
TEST(EvalOutput, SaysWhenAnInputIsOutsideTheContract) {
  using tool::Contract;
  struct Case {
    std::uint64_t x, y;
    Contract contract;
  };
  const Case cases[] = {
      {0x3FE921FB54442D18, 0, Contract::inside},                  // pi/4 rounded
      {0xBFE921FB54442D18, 0xBC90000000000000, Contract::inside}, // -pi/4, y = -2^-54 = -ulp/2
      {0x3FE921FB54442D18, 0x3C90000000000001, Contract::y_above_half_ulp},
      {0x3FE921FB54442D19, 0, Contract::x_above_pi4},             // the next double
      {0xBFE921FB54442D19, 0, Contract::x_above_pi4},
      {0x3FF0000000000000, 0, Contract::x_above_pi4},             // 1
      {0x7FF0000000000000, 0, Contract::x_above_pi4},             // infinity
      {0x7FF8000000000000, 0, Contract::x_not_a_number},
      {0x3FE0000000000000, 0x3C90000000000000, Contract::inside}, // 0.5, y = 2^-54 = ulp/2
      {0x3FE0000000000000, 0xBC90000000000000, Contract::inside},
      {0x3FE0000000000000, 0x3C90000000000001, Contract::y_above_half_ulp},
      {0x3FE0000000000000, 0xBC90000000000001, Contract::y_above_half_ulp},
      {0x3FDFFFFFFFFFFFFF, 0x3C80000000000000, Contract::inside}, // below 0.5, ulp/2 = 2^-55
      {0x3FDFFFFFFFFFFFFF, 0x3C80000000000001, Contract::y_above_half_ulp},
      {0x3FE0000000000000, 0x3FB999999999999A, Contract::y_above_half_ulp},  // y = 0.1
      {0x3FE0000000000000, 0x7FF8000000000000, Contract::y_not_a_number},
      {0x0000000000000000, 0x0000000000000000, Contract::inside}, // x = 0: y must be 0
      {0x8000000000000000, 0x0000000000000001, Contract::y_above_half_ulp},
      {0x0000000000000001, 0x0000000000000000, Contract::inside},
      {0x0000000000000001, 0x0000000000000001, Contract::y_above_half_ulp},
      {0x3E40000000000000, 0x3AF0000000000000, Contract::inside}, // 2^-27, y = 2^-80 = ulp/2
      {0x3E40000000000000, 0x3AF0000000000001, Contract::y_above_half_ulp},
  };
  for (const Case& c : cases) {
    const tool::Evaluation e = tool::evaluate(from_bits(c.x), from_bits(c.y));
    EXPECT_EQ(e.contract, c.contract) << hex(c.x) << " " << hex(c.y);
    const std::string text = tool::format_text(e), json = tool::format_json(e);
    const std::string why = tool::contract_text(c.contract);
    // Still answered: the result and the MPFR reference come first.
    EXPECT_NE(text.find("result  "), std::string::npos) << text;
    if (c.contract == Contract::inside) {
      EXPECT_EQ(text.find("contract"), std::string::npos) << text;
      EXPECT_NE(json.find("\"contract\":\"inside\""), std::string::npos) << json;
    } else {
      EXPECT_EQ(why.rfind("outside: ", 0), 0u) << why;
      EXPECT_NE(text.find("\ncontract  " + why + "\n"), std::string::npos) << text;
      EXPECT_NE(json.find("\"contract\":\"" + why + "\""), std::string::npos) << json;
    }
  }
  EXPECT_STREQ(tool::contract_text(Contract::x_above_pi4), "outside: |x| > pi/4");
  EXPECT_STREQ(tool::contract_text(Contract::y_above_half_ulp), "outside: |y| > ulp(x)/2");
  // An error of millions of ulps, flagged as no fault of the kernel's.
  const tool::Evaluation far = tool::evaluate(0.5, 0.1);
  EXPECT_GT(far.error_ulps, 1e6);
  EXPECT_EQ(far.contract, Contract::y_above_half_ulp);
}

TEST(EvalOutput, BadLinesAreReportedAndTheRestAnswered) {
  // Line 2 is blank and line 8 a comment: skipped, neither answered nor
  // an error.
  std::istringstream in("0.5\n\nabc\n1 2 3\n1e999\n0.5 junk2\n0x1p-3 0\n  # a comment\n");
  std::ostringstream out, err;
  const int status = tool::eval_stream(in, tool::Format::json, out, tool::Diagnostics("eval", false, err));
  EXPECT_EQ(status, 2);
  const std::string o = out.str(), e = err.str();
  EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 2) << o;  // lines 1 and 7
  EXPECT_NE(o.find("{\"line\":1,\"x\":0.5,"), std::string::npos) << o;
  EXPECT_NE(o.find("{\"line\":7,\"x\":0.125,"), std::string::npos) << o;
  const char* expected[] = {"kcos eval: line 3: 'abc': not a number\n",
                            "kcos eval: line 4: expected X [Y], got 3 fields",
                            "kcos eval: line 5: '1e999': out of range",
                            "kcos eval: line 6: 'junk2': not a number\n"};
  for (const char* m : expected) EXPECT_NE(e.find(m), std::string::npos) << m << "\n" << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 4) << e;
}

// A stream whose reads fail after some data, as CheckedInput reports it:
// badbit set, the end of its bytes.
class FailingAfter : public std::streambuf {
 public:
  explicit FailingAfter(std::string data) : data_(std::move(data)) {
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }
  std::istream* owner = nullptr;

 protected:
  int_type underflow() override {
    owner->setstate(std::ios::badbit);
    return traits_type::eof();
  }

 private:
  std::string data_;
};

// A failed read is an error, not the end of the input: the lines read
// before it are answered, a line it cuts short is not, and the status is 1.
TEST(EvalOutput, AFailedReadIsAnErrorAfterTheLinesBeforeIt) {
  for (const char* data : {"0.5\n0.25\n", "0.5\n0.25\n0.2"}) {
    FailingAfter buffer(data);
    std::istream in(&buffer);
    buffer.owner = &in;
    std::ostringstream out, err;
    EXPECT_EQ(tool::eval_stream(in, tool::Format::json, out, tool::Diagnostics("eval", false, err)), 1);
    const std::string o = out.str();
    EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 2) << o;
    EXPECT_NE(o.find("{\"line\":2,\"x\":0.25,"), std::string::npos) << o;
    EXPECT_EQ(err.str(), "kcos eval: cannot read standard input: a read failed\n");
  }
}

// In JSON mode the errors are JSON objects too, one a line, with the line
// number of standard input.
TEST(EvalOutput, JsonErrorsCarryTheLineNumber) {
  std::istringstream in("0.5\nabc\n\n0.5 0.5 0.5\n");
  std::ostringstream out, err;
  EXPECT_EQ(tool::eval_stream(in, tool::Format::json, out, tool::Diagnostics("eval", true, err)), 2);
  EXPECT_EQ(err.str(),
            "{\"error\":\"'abc': not a number\",\"command\":\"eval\",\"line\":2}\n"
            "{\"error\":\"expected X [Y], got 3 fields ('0.5' is one too many)\",\"command\":\"eval\","
            "\"line\":4}\n");
}

// Lines are read as bytes: a NUL ends no number, and a line longer than
// the limit is refused, cut short in the message, without stopping the
// lines after it.
TEST(EvalOutput, NulBytesAndLongLinesAreRefused) {
  std::string input = std::string("0.5\0garbage\n", 12) + std::string(1'000'000, '7') + "\n0.25\n";
  std::istringstream in(input);
  std::ostringstream out, err;
  EXPECT_EQ(tool::eval_stream(in, tool::Format::text, out, tool::Diagnostics("eval", false, err)), 2);
  const std::string e = err.str();
  EXPECT_NE(e.find("line 1: '0.5\\x00garbage': trailing characters '\\x00garbage'"), std::string::npos) << e;
  EXPECT_NE(e.find("line 2: longer than 4096 bytes (1000000), not read; it starts '7777"), std::string::npos)
      << e;
  EXPECT_LT(e.size(), 400u) << e;
  EXPECT_NE(out.str().find("x       3FD0000000000000"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("3FE0000000000000"), std::string::npos) << out.str();
}

// The JSON forms of the numbers: JSON numbers, with the hex form beside
// them; null for what JSON cannot hold, the hex form saying which.
TEST(EvalOutput, JsonNumbersAndNonFiniteValues) {
  const std::string finite = tool::format_json(tool::evaluate(0.5, 0.0));
  EXPECT_NE(finite.find("\"x\":0.5,\"x_hex\":\"0x1p-1\",\"x_bits\":\"3FE0000000000000\""), std::string::npos)
      << finite;
  EXPECT_NE(finite.find("\"qx\":0.125,\"qx_hex\":\"0x1p-3\""), std::string::npos) << finite;
  const std::string nan = tool::format_json(tool::evaluate(-std::numeric_limits<double>::infinity(), 0.0));
  EXPECT_NE(nan.find("\"x\":null,\"x_hex\":\"-inf\",\"x_bits\":\"FFF0000000000000\""), std::string::npos)
      << nan;
  EXPECT_NE(nan.find("\"result\":null,\"result_hex\":\"-nan\""), std::string::npos) << nan;
}

}  // namespace
}  // namespace kcos::test
