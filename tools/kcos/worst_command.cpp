// SPDX-License-Identifier: MIT
#include "worst_command.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "exit_status.h"
#include "interrupt.h"
#include "json_writer.h"
#include "number_format.h"
#include "progress_bar.h"

namespace kcos::tool {
namespace {

// The error takes 8 characters below 10 ulps, as in 0.512345, and two spaces follow: together as
// wide as the header's 9-character column and its space. Change both formats together.
std::string point_line(const char* label, const sweep::Point& p) {
  char line[160];
  std::snprintf(line, sizeof line, "%-10s %.6f  %-24s %-24s %-24s\n", label, p.error_ulps,
                hex_float(p.x).c_str(), hex_float(p.y).c_str(), hex_float(p.result).c_str());
  return line;
}

// The arguments are given as bit patterns, so that eval gets exactly the doubles the search
// measured, with no decimal conversion between.
std::string eval_command(const WorstOptions& o, const sweep::Point& p) {
  const std::string mode = o.rounding == Rounding::nearest
                               ? std::string()
                               : " --rounding " + std::string(rounding_name(o.rounding));
  return "kcos eval bits:" + bits_hex(p.x) + " bits:" + bits_hex(p.y) + mode;
}

}  // namespace

// The thread count is passed in from the plan because o.threads may be 0, which plan_worst()
// replaces by a count of the CPUs.
std::string worst_header(const WorstOptions& o, unsigned threads) {
  char line[200];
  const std::string branch = o.branch ? std::string(branch_name(*o.branch)) : "all";
  std::snprintf(line, sizeof line,
                "kcos worst: branch %s, seed %" PRIu64 ", budget %" PRIu64 ", %u thread%s, rounding %s\n",
                branch.c_str(), o.seed, o.budget, threads, threads == 1 ? "" : "s", rounding_title(o.rounding));
  return line;
}

std::string format_worst(const WorstOptions& o, const WorstResult& r) {
  char line[200];
  std::string s;
  if (r.partial) {
    std::snprintf(line, sizeof line,
                  "partial: interrupted after %" PRIu64 " of %" PRIu64 " evaluations; the report is theirs\n",
                  r.evaluations, o.budget);
    s += line;
  }
  std::snprintf(line, sizeof line, "%-10s %-9s %-24s %-24s %-24s\n", "", "error", "x", "y", "result");
  s += line;
  // With a single branch its worst point is also the first of r.best, so the table per branch
  // would only repeat it.
  if (r.branches.size() > 1) {
    for (const BranchResult& b : r.branches)
      s += point_line(std::string(branch_name(b.branch)).c_str(), b.worst);
    s += "\n";
  }
  // These come worst first, so r.best[0] is the point the eval command below repeats.
  for (const sweep::Point& p : r.best) s += point_line("", p);
  std::snprintf(line, sizeof line, "evaluations against MPFR: %" PRIu64 "%s\n", r.evaluations,
                r.evaluations == o.budget ? ", the budget exactly" : "");
  s += line;
  // An interrupted search may have found no point, and then there is no r.best[0] to name.
  if (!r.best.empty()) s += "\nworst: " + eval_command(o, r.best[0]) + "\n";
  return s;
}

// Returns the object without a newline, which run_worst() adds; format_worst_plan() ends its own
// output.
std::string format_worst_json(const WorstOptions& o, const WorstResult& r) {
  std::vector<std::string> branches, best;
  for (const BranchResult& b : r.branches)
    branches.push_back(
        JsonObject().text("branch", branch_name(b.branch)).json("worst", point_json(b.worst)).str());
  for (const sweep::Point& p : r.best) best.push_back(point_json(p));
  JsonObject j;
  j.text("command", "worst")
      .boolean("partial", r.partial)
      .integer("seed", o.seed)
      .integer("budget", o.budget)
      .integer("evaluations", r.evaluations)
      .text("branch", o.branch ? branch_name(*o.branch) : "all")
      .text("rounding", rounding_name(o.rounding))
      .integer("threads", r.plan.threads)
      .json("branches", json_array(branches))
      .json("best", json_array(best));
  // Left out, not written empty, when no point was found.
  if (!r.best.empty()) j.text("eval_command", eval_command(o, r.best[0]));
  return j.str();
}

std::string format_worst_plan(const WorstOptions& o, const WorstPlan& plan, bool json) {
  std::vector<std::string> parts;
  std::string text = worst_header(o, plan.threads);
  // One pass builds both forms, and the json flag picks one at the end. For one branch and a
  // budget of 100001, the whole branch gets 50001 evaluations in 3 pieces of at most 20000, and
  // the four worst bins get 12500 each, in 4 pieces.
  for (const BranchPlan& b : plan.branches) {
    parts.push_back(JsonObject()
                        .text("branch", branch_name(b.branch))
                        .integer("budget", b.budget)
                        .integer("whole_budget", b.whole.budget)
                        .integer("whole_pieces", b.whole.pieces)
                        .integer("focus_budget", b.focus.budget)
                        .integer("focus_pieces", b.focus.pieces)
                        .str());
    char line[256];
    std::snprintf(line, sizeof line,
                  "plan: %-9s %" PRIu64 " evaluations: %" PRIu64 " over the branch in %" PRIu64
                  " pieces, %" PRIu64 " over its worst bins in %" PRIu64 "\n",
                  std::string(branch_name(b.branch)).c_str(), b.budget, b.whole.budget, b.whole.pieces,
                  b.focus.budget, b.focus.pieces);
    text += line;
  }
  if (!json) return text + "nothing evaluated (--dry-run)\n";
  return JsonObject()
             .text("command", "worst")
             .boolean("dry_run", true)
             .integer("seed", o.seed)
             .integer("budget", o.budget)
             .text("rounding", rounding_name(o.rounding))
             .integer("threads", plan.threads)
             .json("branches", json_array(parts))
             .str() +
         "\n";
}

// The command is taken by value because its search options are completed here with the thread
// count, the progress callback and the stop flag.
int run_worst(WorstCommand c, CheckedOutput& out, const Diagnostics& errors) {
  WorstOptions& o = c.search;
  const WorstPlan plan = plan_worst(o);
  if (c.dry_run) {
    out << format_worst_plan(o, plan, c.json);
    return kExitSuccess;
  }
  // The search plans again: with the threads counted here, it counts the
  // CPUs no second time.
  o.threads = plan.threads;
  // A standard output that cannot be written is found before the work.
  if (!c.json) out << worst_header(o, plan.threads);
  // Tested in JSON mode too, where no header has been written yet.
  if (!out.ready()) return kExitOutputFailed;
  // Made after the dry run has returned, and before the search. It must outlive search_worst(),
  // which reads its flag through o.stop.
  const Interruption interruption;
  ProgressBar bar(o.budget, "evaluations", !c.json);
  // The search calls this from its worker threads, which update() allows. The bar is captured by
  // reference and so has to live until the search returns.
  o.progress = [&bar](std::uint64_t done) { bar.update(done); };
  o.stop = &interruption.flag();
  const WorstResult r = search_worst(o);
  // Clears the bar before anything else is printed, so that the report or the error does not share
  // its line.
  bar.finish();
  // Without a single evaluation there is no worst point, so an error takes the place of an empty
  // report.
  if (r.evaluations == 0) {
    errors.error("interrupted before any evaluation: nothing to report");
    return interruption.exit_status();
  }
  out << (c.json ? format_worst_json(o, r) + "\n" : format_worst(o, r));
  // A partial report is written in full, but the exit status still tells a script that the search
  // was interrupted.
  return r.partial ? interruption.exit_status() : kExitSuccess;
}

}  // namespace kcos::tool
