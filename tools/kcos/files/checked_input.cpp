// SPDX-License-Identifier: MIT
#include "files/checked_input.h"

#include <unistd.h>

#include <cerrno>

namespace kcos::tool {

CheckedInput::Buffer::int_type CheckedInput::Buffer::underflow() {
  // A failure is final: no further read is tried, so the first errno is kept.
  if (error != 0) return traits_type::eof();
  ssize_t n;
  while ((n = ::read(fd, data.data(), data.size())) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    error = errno;
    owner->setstate(std::ios::badbit);
    return traits_type::eof();
  }
  if (n == 0) return traits_type::eof();
  setg(data.data(), data.data(), data.data() + n);
  return traits_type::to_int_type(data[0]);
}

CheckedInput::CheckedInput(int fd) : std::istream(nullptr), buffer_(fd) {
  buffer_.owner = this;
  // The base starts with a null buffer, which sets badbit; rdbuf() also clears that state.
  rdbuf(&buffer_);
}

}  // namespace kcos::tool
