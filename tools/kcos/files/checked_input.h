// SPDX-License-Identifier: MIT
// Standard input as kcos reads it: an istream on a file descriptor whose
// read errors are seen (a directory, a closed descriptor, an I/O error),
// never taken for the end of the input.  A failed read ends the input and
// sets badbit; error() says why.
#ifndef KCOS_TOOLS_CHECKED_INPUT_H
#define KCOS_TOOLS_CHECKED_INPUT_H

#include <array>
#include <istream>
#include <streambuf>

namespace kcos::tool {

class CheckedInput : public std::istream {
 public:
  explicit CheckedInput(int fd);

  // The errno of the failed read, or 0.
  int error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    int fd;
    int error = 0;
    std::istream* owner = nullptr;
    std::array<char, 1 << 16> data;
    explicit Buffer(int f) : fd(f) {}
    int_type underflow() override;
  };
  Buffer buffer_;
};

}  // namespace kcos::tool

#endif
