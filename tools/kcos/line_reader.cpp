// SPDX-License-Identifier: MIT
#include "line_reader.h"

namespace kcos::tool {

// Reads a line byte by byte from the stream buffer, consuming an overlong one through its newline
// so that the next call starts on the following line.
LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  std::streambuf* buf = in_.rdbuf();
  using traits = std::char_traits<char>;
  int c = buf->sbumpc();
  if (traits::eq_int_type(c, traits::eof())) {
    in_.setstate(std::ios::eofbit);
    return Status::end;
  }
  ++number_;
  std::uint64_t length = 0;
  for (; !traits::eq_int_type(c, traits::eof()) && c != '\n'; c = buf->sbumpc()) {
    if (length++ < limit_ + 1) line += traits::to_char_type(c);  // one more, for a final \r
  }
  // Beyond limit_ + 1 bytes, line.back() is not the line's last byte. With limit_ 4, "abcd\r" has
  // length 5, drops to 4 and fits.
  if (!line.empty() && length <= limit_ + 1 && line.back() == '\r') {
    line.pop_back();
    --length;
  }
  bytes_ = length;
  if (length > limit_) {
    line.resize(limit_);
    return Status::too_long;
  }
  return Status::line;
}

}  // namespace kcos::tool
