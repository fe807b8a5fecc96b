// SPDX-License-Identifier: MIT
// Standard input, output and error as kcos relies on them: open.
#ifndef KCOS_TOOLS_STANDARD_STREAMS_H
#define KCOS_TOOLS_STANDARD_STREAMS_H

namespace kcos::tool {

// Makes descriptors 0, 1 and 2 open: each one found closed is opened on
// /dev/null the wrong way round (0 for writing, 1 and 2 for reading).  No
// file kcos opens can then land on one, and reading or writing it fails
// as it would have closed, with EBADF.
void open_standard_streams();

}  // namespace kcos::tool

#endif
