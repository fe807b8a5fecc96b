// SPDX-License-Identifier: MIT
// kcos accuracy's report of a sweep, as text and as one JSON object.
#ifndef KCOS_TOOLS_ACCURACY_REPORT_H
#define KCOS_TOOLS_ACCURACY_REPORT_H

#include <string>
#include <vector>

#include "accuracy_sweep.h"

namespace kcos::tool {

// What the report says about the run besides the sweep's own numbers.
struct AccuracyRun {
  std::string region_name;
  std::uint64_t seed = 0;
  double seconds = 0;
};

// A file the run wrote, or failed to.
struct FileOutcome {
  std::string option;  // "--csv" or "--plot"
  std::string path;
  std::string error;  // empty when written
};

// "kcos accuracy: N samples, region R, seed S, T threads, rounding M".
std::string accuracy_header(const sweep::Plan& plan, const AccuracyRun& run, Rounding mode);

// The text report: the partial line when stopped, the largest error and
// its arguments, the mean error, the share correctly rounded, the
// histogram and the time taken.
std::string format_summary(const sweep::Report& r, const AccuracyRun& run);

// One line, no newline.
std::string format_accuracy_json(const sweep::Report& r, const AccuracyRun& run,
                                 const std::vector<FileOutcome>& files);

// The sweep's plan, for --dry-run.
std::string format_plan(const sweep::Plan& plan, const AccuracyRun& run, Rounding mode, bool json);

}  // namespace kcos::tool

#endif
