// SPDX-License-Identifier: MIT
#include "files/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kcos::tool {

void open_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below are open.
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    // Without /dev/null no output could be kept off these descriptors.
    if (opened != fd) std::_Exit(1);
  }
}

}  // namespace kcos::tool
