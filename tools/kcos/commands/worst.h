// SPDX-License-Identifier: MIT
// kcos worst: the worst-case search and its report: the worst point of each
// piece searched, the best arguments, the evaluations spent (each piece's,
// and the pieces never reached, when interrupted), and the eval command
// for the worst.
#ifndef KCOS_TOOLS_WORST_COMMAND_H
#define KCOS_TOOLS_WORST_COMMAND_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "cli/options.h"
#include "files/checked_output.h"
#include "text/diagnostics.h"
#include "measure/worst_search.h"

namespace kcos::tool {

// The command line of kcos worst, as CLI11 reads it.
struct WorstCommand {
  CLI::App* app = nullptr;
  std::uint64_t budget = 4'000'000, seed = 1, threads = 0, show = 10;
  std::string branch = "all";  // all, a branch or a piece
  Rounding rounding = Rounding::nearest;
  cli::ReportFormat format;
  bool dry_run = false;  // print the plan, evaluate nothing
};

void add_worst_command(CLI::App& kcos, WorstCommand& command);

// Runs the search, with a progress bar, and writes the report to out.
// Returns the exit status (exit_status.h); Ctrl-C, SIGTERM or SIGHUP stops
// the search, and the report of what was evaluated is written, marked
// partial.
int run_worst(const WorstCommand& command, CheckedOutput& out, const Diagnostics& errors);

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
