// SPDX-License-Identifier: MIT
#include "text/line_reader.h"

namespace kcos::tool {

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  std::streambuf* buf = in_.rdbuf();
  using traits = std::char_traits<char>;
  const auto end = [](int c) { return traits::eq_int_type(c, traits::eof()); };
  int c = buf->sbumpc();
  if (end(c)) {
    if (in_.bad()) return Status::error;
    in_.setstate(std::ios::eofbit);
    return Status::end;
  }
  ++number_;
  std::uint64_t length = 0;
  bool carriage_return = false;  // the last byte read
  for (; !end(c) && c != '\n'; c = buf->sbumpc()) {
    if (length < limit_ + 1) line += traits::to_char_type(c);  // one more, for a final \r
    ++length;
    carriage_return = c == '\r';
  }
  if (in_.bad()) return Status::error;  // a line cut short by a failed read
  if (carriage_return) {
    --length;
    if (line.size() > length) line.pop_back();  // the \r was kept
  }
  bytes_ = length;
  if (length > limit_) {
    line.resize(limit_);
    return Status::too_long;
  }
  return Status::line;
}

}  // namespace kcos::tool
