// SPDX-License-Identifier: MIT
#include "commands/worst.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "commands/command.h"
#include "measure/input_selection.h"
#include "files/interrupt.h"
#include "text/json_writer.h"
#include "text/quoted_text.h"
#include "text/word_list.h"
#include "text/number_format.h"
#include "measure/progress_bar.h"

namespace kcos::tool {
namespace {

// One table row. The widths follow the heading in format_worst: an error below 10 prints as eight
// characters, such as 0.512345, and the two spaces after it make ten, the same as the heading's
// nine-wide column and its space. A label longer than ten characters would push its row out of
// line.
std::string point_line(const char* label, const sweep::Point& p) {
  char line[160];
  std::snprintf(line, sizeof line, "%-10s %.6f  %-24s %-24s %-24s\n", label, p.error_ulps,
                hex_float(p.x).c_str(), hex_float(p.y).c_str(), hex_float(p.result).c_str());
  return line;
}

// The arguments go in as bit patterns, so the command replays the very doubles found, with no
// decimal conversion between. Rounding to nearest adds no option; another mode is named, because
// the error was measured in that mode.
std::string eval_command(const WorstOptions& o, const sweep::Point& p) {
  const std::string mode = o.rounding == Rounding::nearest
                               ? std::string()
                               : " --rounding " + std::string(rounding_name(o.rounding));
  return "kcos eval bits:" + bits_hex(p.x) + " bits:" + bits_hex(p.y) + mode;
}

// The name the pieces searched were selected by: "all", a branch (tiny,
// narrow, wide), or a piece.
std::string selected(const WorstOptions& o) {
  // The options keep only the list of pieces, so the name is worked out backwards: an empty list
  // means all.
  if (o.pieces.empty()) return "all";
  // Several pieces can only be reported as one branch if they share it, so the first speaks for
  // the rest. A list that mixes branches would be misnamed here.
  if (o.pieces.size() > 1) return std::string(branch_name(o.pieces.front()));
  return std::string(piece_name(o.pieces.front()));
}

// "all pieces", "branch wide", "branch tiny", "piece fixed".
std::string selected_words(const WorstOptions& o) {
  const std::string name = selected(o);
  if (name == "all") return "all pieces";
  // The name is looked up again because the list alone cannot tell a branch holding one piece from
  // that piece: where the lookup says branch, the word is "branch", even for a single piece.
  const auto s = selection_named(name);
  return (s && s->branch ? "branch " : "piece ") + name;
}

}  // namespace

// The thread count is a separate argument because o.threads may still be the 0 the command line
// defaults to, while the plan holds the number to be used.
std::string worst_header(const WorstOptions& o, unsigned threads) {
  char line[200];
  std::snprintf(line, sizeof line, "kcos worst: %s, seed %" PRIu64 ", budget %" PRIu64 ", %u thread%s, rounding %s\n",
                selected_words(o).c_str(), o.seed, o.budget, threads, threads == 1 ? "" : "s",
                rounding_title(o.rounding));
  return line;
}

// The text report without its header line, which run writes before the search starts.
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
  // The test is on the pieces searched, not on those with a result: r.pieces can be shorter after
  // an interruption, and its rows are still needed to say which piece each worst case belongs to.
  if (r.searched.size() > 1) {
    for (const PieceResult& p : r.pieces) s += point_line(std::string(piece_name(p.piece)).c_str(), p.worst);
    s += "\n";
  }
  for (const sweep::Point& p : r.best) s += point_line("", p);
  std::snprintf(line, sizeof line, "evaluations against MPFR: %" PRIu64 "%s\n", r.evaluations,
                r.evaluations == o.budget ? ", the budget exactly" : "");
  s += line;
  if (r.partial) {
    // How far each piece got, and which were never reached: their worst
    // cases are not in this report.
    std::vector<std::string> never;
    for (const PieceSearched& p : r.searched) {
      std::snprintf(line, sizeof line, "%-10s searched %" PRIu64 " of %" PRIu64 " evaluations\n",
                    std::string(piece_name(p.piece)).c_str(), p.evaluations, p.budget);
      s += line;
      if (p.evaluations == 0) never.emplace_back(piece_name(p.piece));
    }
    if (!never.empty()) s += "never reached: " + comma_list(never) + "\n";
  }
  // Takes best[0] as the largest error, so r.best must come sorted with the worst first. It can be
  // empty, hence the guard.
  if (!r.best.empty()) s += "\nworst: " + eval_command(o, r.best[0]) + "\n";
  return s;
}

// Unlike the text report, this one lists never_reached whether or not the search was partial; the
// array is empty when each piece got at least one evaluation. No newline is added here: the caller
// appends it.
std::string format_worst_json(const WorstOptions& o, const WorstResult& r) {
  std::vector<std::string> pieces, best, never;
  for (const PieceSearched& p : r.searched) {
    JsonObject piece;
    piece.text("piece", piece_name(p.piece)).integer("budget", p.budget).integer("evaluations", p.evaluations);
    // Matched by piece and not by index, since a piece without a result has no entry in r.pieces
    // and would shift those after it. Such a piece gets a worst of null.
    const auto found = std::find_if(r.pieces.begin(), r.pieces.end(),
                                    [&](const PieceResult& f) { return f.piece == p.piece; });
    piece.json("worst", found == r.pieces.end() ? "null" : point_json(found->worst));
    pieces.push_back(piece.str());
    if (p.evaluations == 0) never.push_back(json_string(piece_name(p.piece)));
  }
  for (const sweep::Point& p : r.best) best.push_back(point_json(p));
  JsonObject j;
  j.text("command", "worst")
      .boolean("partial", r.partial)
      .integer("seed", o.seed)
      .integer("budget", o.budget)
      .integer("evaluations", r.evaluations)
      .text("region", selected(o))
      .text("rounding", rounding_name(o.rounding))
      .integer("threads", r.plan.threads)
      .json("pieces", json_array(pieces))
      .json("never_reached", json_array(never))
      .json("best", json_array(best));
  if (!r.best.empty()) j.text("eval_command", eval_command(o, r.best[0]));
  return j.str();
}

// Both forms are built in one pass over the plan and one is returned, each ending in its own
// newline, unlike format_worst_json.
std::string format_worst_plan(const WorstOptions& o, const WorstPlan& plan, bool json) {
  std::vector<std::string> parts;
  std::string text = worst_header(o, plan.threads);
  for (const PiecePlan& b : plan.pieces) {
    parts.push_back(JsonObject()
                        .text("piece", piece_name(b.piece))
                        .integer("budget", b.budget)
                        .integer("whole_budget", b.whole.budget)
                        .integer("whole_chunks", b.whole.chunks)
                        .integer("focus_budget", b.focus.budget)
                        .integer("focus_chunks", b.focus.chunks)
                        .str());
    char line[256];
    std::snprintf(line, sizeof line,
                  "plan: %-9s %" PRIu64 " evaluations: %" PRIu64 " over the piece in %" PRIu64
                  " chunks, %" PRIu64 " over its worst bins in %" PRIu64 "\n",
                  std::string(piece_name(b.piece)).c_str(), b.budget, b.whole.budget, b.whole.chunks,
                  b.focus.budget, b.focus.chunks);
    text += line;
  }
  if (!json) return text + "nothing evaluated (--dry-run)\n";
  return JsonObject()
             .text("command", "worst")
             .boolean("dry_run", true)
             .integer("seed", o.seed)
             .integer("budget", o.budget)
             .text("rounding", rounding_name(o.rounding))
             .text("region", selected(o))
             .integer("threads", plan.threads)
             .json("pieces", json_array(parts))
             .str() +
         "\n";
}

namespace {

// kcos worst's command line, as CLI11 reads it, and its run: the search,
// with a progress bar, and its report.  Ctrl-C, SIGTERM or SIGHUP stops
// the search, and the report of what was evaluated is written, marked
// partial.
class WorstCommand final : public Command {
 public:
  CLI::App* add_to(CLI::App& kcos) override;
  int run(CheckedOutput& out, const Diagnostics& errors) const override;

 private:
  // All four are 64 bits wide for cli::add_count; run narrows the last two.
  std::uint64_t budget_ = 4'000'000, seed_ = 1, threads_ = 0, show_ = 10;
  std::string branch_ = "all";  // all, a branch or a piece
  Rounding rounding_ = Rounding::nearest;
  cli::ReportFormat report_;
  bool dry_run_ = false;  // print the plan, evaluate nothing
};

// CLI11 writes the parsed values into this object's members, so the object must outlive the parse
// and be the one run is called on.
CLI::App* WorstCommand::add_to(CLI::App& kcos) {
  CLI::App* c = kcos.add_subcommand("worst", "Search for the largest error in the contract");
  // The minimum of 1 matters to run, which reads zero evaluations as an interruption.
  cli::add_count(c, "--budget", "N", "evaluations against MPFR, spent exactly", 1, UINT64_MAX, budget_,
                 cli::kCountNote);
  cli::add_count(c, "--seed", "S", "seed of the search", 0, UINT64_MAX, seed_);
  cli::add_count(c, "--threads", "T", "worker threads", 0, cli::kMaxThreads, threads_, cli::kThreadsNote);
  cli::add_count(c, "--show", "K", "how many of the best arguments to print", 1, kMaxShow, show_);
  cli::add_name(c, "--branch", "BRANCH",
                "the inputs searched: all, the budget shared among the pieces; a branch, its pieces sharing "
                "the budget; or a piece (" +
                    selection_names() +
                    "; wide-low and wide-high take qx from x below and from |x| = 0.5, fixed takes qx = "
                    "0.28125) (default all)",
                branch_, [](const std::string& name) { return name == "all" || selection_named(name); },
                [](const std::string& name) {
                  return "unknown branch or piece " + in_quotes(name) + " (all; " + selection_names() + ")";
                });
  cli::add_rounding(c, rounding_);
  cli::add_report_format(c, report_, "the report");
  c->add_flag("--dry-run", dry_run_, "print how the budget is shared, evaluate nothing (default: off)");
  return c;
}

int WorstCommand::run(CheckedOutput& out, const Diagnostics& errors) const {
  WorstOptions o;
  // The dereference relies on the check given to cli::add_name, which accepts only "all" and names
  // that selection_named knows. For "all" the list stays empty, which selected reads back as all.
  if (branch_ != "all") o.pieces = selection_named(branch_)->pieces;
  o.rounding = rounding_;
  o.budget = budget_;
  o.seed = seed_;
  // The casts lose nothing as long as kMaxThreads and kMaxShow, the limits set in add_to, fit the
  // narrower types.
  o.threads = static_cast<unsigned>(threads_);
  o.show = static_cast<std::size_t>(show_);
  const bool json = report_.json();
  const WorstPlan plan = plan_worst(o);
  if (dry_run_) {
    out << format_worst_plan(o, plan, json);
    return kExitSuccess;
  }
  // The search plans again: with the threads counted here, it counts the
  // CPUs no second time.
  o.threads = plan.threads;
  // A standard output that cannot be written is found before the work.
  if (!json) out << worst_header(o, plan.threads);
  if (!out.ready()) return kExitOutputFailed;
  // Declared before the search because o.stop points at its flag, and kept to the end because the
  // exit status also comes from it. The signal sets a flag instead of ending the process, which is
  // what leaves time for a partial report.
  const Interruption interruption;
  ProgressBar bar(o.budget, "evaluations", !json);
  // The callback holds a reference to bar, so bar must live until search_worst returns.
  o.progress = [&bar](std::uint64_t done) { bar.update(done); };
  o.stop = &interruption.flag();
  const WorstResult r = search_worst(o);
  // Ends the bar before the error message or the report is written.
  bar.finish();
  if (r.evaluations == 0) {
    errors.error("interrupted before any evaluation: nothing to report");
    return interruption.exit_status();
  }
  out << (json ? format_worst_json(o, r) + "\n" : format_worst(o, r));
  // A partial report is still written in full, but the exit status is the interruption's, so a
  // script can tell it from a finished search.
  return r.partial ? interruption.exit_status() : kExitSuccess;
}

}  // namespace

std::unique_ptr<Command> make_worst_command() { return std::make_unique<WorstCommand>(); }

}  // namespace kcos::tool
