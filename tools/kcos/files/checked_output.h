// SPDX-License-Identifier: MIT
// Standard output as kcos writes it: an ostream on a file descriptor that
// remembers why its first write failed (a full disk, /dev/full, a closed
// pipe), so that the command can say so and fail, never exit 0 with its
// output lost.
#ifndef KCOS_TOOLS_CHECKED_OUTPUT_H
#define KCOS_TOOLS_CHECKED_OUTPUT_H

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

namespace kcos::tool {

class CheckedOutput : public std::ostream {
 public:
  explicit CheckedOutput(int fd);
  ~CheckedOutput() override;

  // The errno of the first failed write, or 0.
  int error() const { return buffer_.error; }

  // Flushes, then checks, as far as can be told without writing, that
  // more can be written: false (the error kept) for a descriptor closed or
  // not open for writing (EBADF), /dev/full (ENOSPC), or a pipe with no
  // reader left (EPIPE).
  bool ready();

 private:
  struct Buffer : std::streambuf {
    int fd;
    int error = 0;
    std::array<char, 1 << 16> data;
    explicit Buffer(int f);
    bool drain();
    int_type overflow(int_type c) override;
    int sync() override;
  };
  Buffer buffer_;
};

}  // namespace kcos::tool

#endif
