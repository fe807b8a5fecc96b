// SPDX-License-Identifier: MIT
// Lines of a stream, numbered from 1 with 64-bit numbers, never held whole
// when longer than a limit: the rest of such a line is skipped unread into
// memory.  A final line without a newline counts; "\r\n" ends a line too,
// and its \r counts in no length.  A failed read (a stream that sets
// badbit, as CheckedInput does) is no end of the input, but an error.
#ifndef KCOS_TOOLS_LINE_READER_H
#define KCOS_TOOLS_LINE_READER_H

#include <cstdint>
#include <istream>
#include <string>

namespace kcos::tool {

inline constexpr std::size_t kMaxLineBytes = 4096;

class LineReader {
 public:
  enum class Status { line, too_long, end, error };

  explicit LineReader(std::istream& in, std::size_t limit = kMaxLineBytes) : in_(in), limit_(limit) {}

  // The next line into `line`, without its end: Status::line; or, for a
  // line longer than the limit, its first `limit` bytes: Status::too_long;
  // after the last line, Status::end, or Status::error if a read failed.
  Status next(std::string& line);
  std::uint64_t number() const { return number_; }  // of the last line returned
  std::size_t limit() const { return limit_; }
  std::uint64_t bytes() const { return bytes_; }  // of the last line returned, without its end

 private:
  std::istream& in_;
  std::size_t limit_;
  std::uint64_t number_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace kcos::tool

#endif
