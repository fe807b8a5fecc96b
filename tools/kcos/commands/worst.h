// SPDX-License-Identifier: MIT
// kcos worst (commands/worst.cpp), the worst-case search: its report, the
// worst point of each piece searched, the best arguments, the evaluations
// spent (each piece's, and the pieces never reached, when interrupted), and
// the eval command for the worst.
#ifndef KCOS_TOOLS_WORST_COMMAND_H
#define KCOS_TOOLS_WORST_COMMAND_H

#include <string>

#include "measure/worst_search.h"

namespace kcos::tool {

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
