// SPDX-License-Identifier: MIT
// kcos accuracy: a seeded sweep against MPFR, its summary, and the data and
// plot of error against x.
#ifndef KCOS_TOOLS_ACCURACY_COMMAND_H
#define KCOS_TOOLS_ACCURACY_COMMAND_H

#include <ostream>
#include <string>

#include "accuracy_sweep.h"

namespace kcos::tool {

struct AccuracyOptions {
  sweep::Options sweep;
  std::string region_name = "all";
  std::string plot_file;  // .png or .svg; empty for none
  std::string csv_file;   // empty for none
};

// Runs the sweep and writes the summary to out.  Returns the exit status:
// 0, or 1 if a file could not be written.
int run_accuracy(AccuracyOptions options, std::ostream& out, std::ostream& err);

// The summary of a report, without timing.
std::string format_summary(const sweep::Report& r);

// Writes the max-per-bin envelope as CSV: bin centre, x, y, result, error.
bool write_envelope_csv(const sweep::Report& r, const std::string& path);

// Plots the envelope from a CSV file written by write_envelope_csv with
// gnuplot, marking the branch thresholds.  The format follows the
// extension of plot_path (.png or .svg).
bool plot_envelope(const std::string& csv_path, const std::string& plot_path,
                   const std::string& title, std::ostream& err);

}  // namespace kcos::tool

#endif
