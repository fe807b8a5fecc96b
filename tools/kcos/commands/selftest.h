// SPDX-License-Identifier: MIT
// kcos selftest: the conformance check (conformance_check.h) on this
// machine, through the library kcos loaded, for every build of
// __kernel_cos and __kernel_cos_array this CPU runs.  The builds bound in
// this process are checked here; each other one in a process of its own,
// kcos selftest --bound started with GLIBC_TUNABLES=glibc.cpu.hwcaps set
// to mask out the features of the builds above it, so that the loader
// binds it (the choosers honour glibc's masks, cpu_features.h).  Each
// pair's digests are printed beside the published ones; any difference,
// failed check, or pair of builds a process did not get is a failure.
#ifndef KCOS_TOOLS_SELFTEST_COMMAND_H
#define KCOS_TOOLS_SELFTEST_COMMAND_H

#include <CLI/CLI.hpp>

#include "cli/options.h"
#include "files/checked_output.h"
#include "text/diagnostics.h"

namespace kcos::tool {

// The command line of kcos selftest, as CLI11 reads it.
struct SelftestCommand {
  CLI::App* app = nullptr;
  bool bound_only = false;  // only the builds bound in this process
  cli::ReportFormat format;
};

void add_selftest_command(CLI::App& kcos, SelftestCommand& command);

// Returns the exit status: 0 when every build gives the published digests.
int run_selftest(const SelftestCommand& command, CheckedOutput& out, const Diagnostics& errors);

}  // namespace kcos::tool

#endif
