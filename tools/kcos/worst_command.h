// SPDX-License-Identifier: MIT
// kcos worst: the worst-case search and its report: the worst point of each
// piece searched, the best arguments, the evaluations spent (each piece's,
// and the pieces never reached, when interrupted), and the eval command
// for the worst.
#ifndef KCOS_TOOLS_WORST_COMMAND_H
#define KCOS_TOOLS_WORST_COMMAND_H

#include <ostream>
#include <string>

#include "checked_output.h"
#include "diagnostics.h"
#include "worst_search.h"

namespace kcos::tool {

struct WorstCommand {
  WorstOptions search;
  bool json = false;
  bool dry_run = false;  // print the plan, evaluate nothing
};

// Runs the search, with a progress bar, and writes the report to out.
// Returns the exit status (exit_status.h); Ctrl-C, SIGTERM or SIGHUP stops
// the search, and the report of what was evaluated is written, marked
// partial.
int run_worst(WorstCommand command, CheckedOutput& out, const Diagnostics& errors);

// "kcos worst: piece P, seed S, budget N, T threads, rounding M" (or
// "branch B", or "all pieces"), printed first.
std::string worst_header(const WorstOptions& options, unsigned threads);
// The report of a search after its header, as text, and whole as one
// JSON line.
std::string format_worst(const WorstOptions& options, const WorstResult& r);
std::string format_worst_json(const WorstOptions& options, const WorstResult& r);
// How the budget is shared, for --dry-run.
std::string format_worst_plan(const WorstOptions& options, const WorstPlan& plan, bool json);

}  // namespace kcos::tool

#endif
