// SPDX-License-Identifier: MIT
#include "files/checked_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kcos::tool {

CheckedOutput::Buffer::Buffer(int f) : fd(f) { setp(data.data(), data.data() + data.size()); }

bool CheckedOutput::Buffer::drain() {
  const char* at = pbase();
  while (error == 0 && at < pptr()) {
    const ssize_t n = ::write(fd, at, static_cast<std::size_t>(pptr() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    at += n;
  }
  // After a failure the rest is dropped: the command ends with the error.
  setp(data.data(), data.data() + data.size());
  return error == 0;
}

CheckedOutput::Buffer::int_type CheckedOutput::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int CheckedOutput::Buffer::sync() { return drain() ? 0 : -1; }

CheckedOutput::CheckedOutput(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

CheckedOutput::~CheckedOutput() { buffer_.drain(); }

bool CheckedOutput::ready() {
  if (!buffer_.drain()) return false;
  // A write of nothing still finds a bad descriptor, and /dev/full.
  if (::write(buffer_.fd, "", 0) < 0) {
    buffer_.error = errno;
  } else if (pollfd p{buffer_.fd, POLLOUT, 0}; poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) {
    buffer_.error = EPIPE;
  }
  return buffer_.error == 0;
}

}  // namespace kcos::tool
