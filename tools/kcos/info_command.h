// SPDX-License-Identifier: MIT
// kcos info: the library kcos loaded, its version, and the builds of
// __kernel_cos and __kernel_cos_array the loader bound on this CPU
// (library_builds.h).
#ifndef KCOS_TOOLS_INFO_COMMAND_H
#define KCOS_TOOLS_INFO_COMMAND_H

#include "checked_output.h"
#include "diagnostics.h"

namespace kcos::tool {

int run_info(bool json, CheckedOutput& out, const Diagnostics& errors);

}  // namespace kcos::tool

#endif
