// SPDX-License-Identifier: MIT
// kcos accuracy: a seeded sweep against MPFR, its report, and the data and
// plot of error against |x|.  Every output is checked before the first
// sample: the plot's format and gnuplot, and both files, created under a
// temporary name beside their destination.
#ifndef KCOS_TOOLS_ACCURACY_COMMAND_H
#define KCOS_TOOLS_ACCURACY_COMMAND_H

#include <ostream>
#include <string>

#include "accuracy_sweep.h"
#include "checked_output.h"
#include "diagnostics.h"

namespace kcos::tool {

// Bins of the table behind --plot and --csv.
inline constexpr std::size_t kTableBins = 1000;

struct AccuracyOptions {
  sweep::Options sweep;
  std::string region_name = "all";
  std::string plot_file;  // .png or .svg; empty for none
  std::string csv_file;   // empty for none
  bool json = false;
  bool dry_run = false;  // check the options and outputs, print the plan, evaluate nothing
};

// Runs the sweep and writes the report to out.  Returns the exit status
// (exit_status.h).  Ctrl-C, SIGTERM or SIGHUP stops the sweep: the report
// of the samples evaluated is written, marked partial, with its files.
int run_accuracy(AccuracyOptions options, CheckedOutput& out, const Diagnostics& errors);

}  // namespace kcos::tool

#endif
