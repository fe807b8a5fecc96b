// SPDX-License-Identifier: MIT
// kcos info: the library kcos loaded, its version, and the builds of
// __kernel_cos and __kernel_cos_array the loader bound on this CPU
// (library_builds.h).
#ifndef KCOS_TOOLS_INFO_COMMAND_H
#define KCOS_TOOLS_INFO_COMMAND_H

#include <CLI/CLI.hpp>

#include "cli/options.h"
#include "files/checked_output.h"
#include "text/diagnostics.h"

namespace kcos::tool {

// The command line of kcos info, as CLI11 reads it.
struct InfoCommand {
  CLI::App* app = nullptr;
  cli::ReportFormat format;
};

void add_info_command(CLI::App& kcos, InfoCommand& command);
int run_info(const InfoCommand& command, CheckedOutput& out, const Diagnostics& errors);

}  // namespace kcos::tool

#endif
