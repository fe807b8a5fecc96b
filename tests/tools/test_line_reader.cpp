// SPDX-License-Identifier: MIT
// Lines of standard input as kcos eval reads them: ends of line, a last
// line without one, and lines longer than the limit refused without being
// held whole.
#include <sstream>
#include <type_traits>

#include "text/line_reader.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using tool::LineReader;
using Status = LineReader::Status;

TEST(LineReader, EndsOfLineAndTheLastLine) {
  std::istringstream in("a\r\nb\n\nc");
  LineReader r(in);
  std::string line;
  const std::pair<Status, const char*> expected[] = {
      {Status::line, "a"}, {Status::line, "b"}, {Status::line, ""}, {Status::line, "c"}};
  for (const auto& [status, text] : expected) {
    EXPECT_EQ(r.next(line), status);
    EXPECT_EQ(line, text);
  }
  EXPECT_EQ(r.number(), 4u);
  EXPECT_EQ(r.next(line), Status::end);
  static_assert(std::is_same_v<decltype(r.number()), std::uint64_t>);
}

TEST(LineReader, LongLinesAreCutAndSkipped) {
  const std::size_t limit = 16;
  // At the limit, with and without "\r\n"; one byte over; far over.
  std::istringstream in(std::string(limit, 'a') + "\n" + std::string(limit, 'b') + "\r\n" +
                        std::string(limit + 1, 'c') + "\n" + std::string(5'000'000, 'd') + "\nok\n");
  LineReader r(in, limit);
  std::string line;
  EXPECT_EQ(r.next(line), Status::line);
  EXPECT_EQ(line, std::string(limit, 'a'));
  EXPECT_EQ(r.next(line), Status::line);
  EXPECT_EQ(line, std::string(limit, 'b'));
  EXPECT_EQ(r.next(line), Status::too_long);
  EXPECT_EQ(line, std::string(limit, 'c'));
  EXPECT_EQ(r.bytes(), limit + 1);
  EXPECT_EQ(r.next(line), Status::too_long);
  EXPECT_EQ(line, std::string(limit, 'd'));
  EXPECT_LE(line.capacity(), 64u);  // never grown to the line's size
  EXPECT_EQ(r.bytes(), 5'000'000u);
  EXPECT_EQ(r.next(line), Status::line);
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(r.number(), 5u);
}

// A line's length never counts the \r of its "\r\n", however long it is.
TEST(LineReader, LengthsWithoutTheCarriageReturn) {
  const std::size_t limit = 16;
  std::istringstream in(std::string(limit + 1, 'a') + "\r\n" + std::string(limit + 5, 'b') + "\r\n" +
                        std::string(limit, 'c') + "\r");
  LineReader r(in, limit);
  std::string line;
  EXPECT_EQ(r.next(line), Status::too_long);
  EXPECT_EQ(r.bytes(), limit + 1);
  EXPECT_EQ(r.next(line), Status::too_long);
  EXPECT_EQ(r.bytes(), limit + 5);
  EXPECT_EQ(r.next(line), Status::line);
  EXPECT_EQ(line, std::string(limit, 'c'));
  EXPECT_EQ(r.bytes(), limit);
}

}  // namespace
}  // namespace kcos::test
