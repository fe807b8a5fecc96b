// SPDX-License-Identifier: MIT
// kcos accuracy: its options, a seeded sweep against MPFR, its report, and
// the data and plot of error against |x|.  Every output is checked before the first
// sample: the plot's format and gnuplot, and both files, created under a
// temporary name beside their destination.
#ifndef KCOS_TOOLS_ACCURACY_COMMAND_H
#define KCOS_TOOLS_ACCURACY_COMMAND_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "accuracy_sweep.h"
#include "cli/options.h"
#include "files/checked_output.h"
#include "text/diagnostics.h"

namespace kcos::tool {

// Bins of the table behind --plot and --csv.
inline constexpr std::size_t kTableBins = 1000;

// The command line of kcos accuracy, as CLI11 reads it.
struct AccuracyCommand {
  CLI::App* app = nullptr;
  std::uint64_t samples = 10'000'000, seed = 1, threads = 0;
  std::string region = "all";  // a branch, a piece, or a mix of the sampler's
  std::string plot_file;       // .png or .svg; empty for none
  std::string csv_file;        // empty for none
  Rounding rounding = Rounding::nearest;
  cli::ReportFormat format;
  bool dry_run = false;  // check the options and outputs, print the plan, evaluate nothing
};

void add_accuracy_command(CLI::App& kcos, AccuracyCommand& command);

// Runs the sweep and writes the report to out.  Returns the exit status
// (exit_status.h).  Ctrl-C, SIGTERM or SIGHUP stops the sweep: the report
// of the samples evaluated is written, marked partial, with its files.
int run_accuracy(const AccuracyCommand& command, CheckedOutput& out, const Diagnostics& errors);

}  // namespace kcos::tool

#endif
