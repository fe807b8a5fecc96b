// SPDX-License-Identifier: MIT
// kcos worst: the worst-case search and its report: the worst point of each
// branch searched, the best arguments, and the eval command for the worst.
#ifndef KCOS_TOOLS_WORST_COMMAND_H
#define KCOS_TOOLS_WORST_COMMAND_H

#include <ostream>
#include <string>

#include "worst_search.h"

namespace kcos::tool {

// Runs the search, with a progress bar, and writes the report to out.
// Returns the exit status: 0.
int run_worst(WorstOptions options, std::ostream& out);

// The report of a search, without the progress bar.
std::string format_worst(const WorstOptions& options, const WorstResult& r);

}  // namespace kcos::tool

#endif
