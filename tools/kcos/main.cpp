// SPDX-License-Identifier: MIT
// kcos: evaluate, inspect and audit the cosine kernel against MPFR.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accuracy_command.h"
#include "checked_output.h"
#include "contract_sampler.h"
#include "count_parse.h"
#include "diagnostics.h"
#include "eval_command.h"
#include "exit_status.h"
#include "line_reader.h"
#include "number_parse.h"
#include "quoted_text.h"
#include "worst_command.h"

namespace {

using namespace kcos;
using tool::kExitUsage;

constexpr unsigned kMaxThreads = 1024;

// A count given as text, read once the command line is parsed.
struct Count {
  CLI::App* command;
  const char* option;
  std::string text;
  std::uint64_t least, most;
  std::uint64_t value = 0;
};

std::string range(std::uint64_t least, std::uint64_t most) {
  return std::to_string(least) + " to " + std::to_string(most);
}

// The names of a table, "a, b, c".
template <class Table>
std::string listed(const Table& table) {
  std::string s;
  for (const auto& [name, value] : table) s += (s.empty() ? "" : ", ") + std::string(name);
  return s;
}

// A count option: its help names its range and default; `note` follows
// the range.
Count& add_count(std::deque<Count>& counts, CLI::App* command, const char* option, const char* meta,
                 const std::string& what, std::uint64_t least, std::uint64_t most, std::uint64_t fallback,
                 const std::string& note = "") {
  Count& c = counts.emplace_back(Count{command, option, std::to_string(fallback), least, most});
  command
      ->add_option(option, c.text,
                   what + ": " + range(least, most) + note + " (default " + std::to_string(fallback) + ")")
      ->option_text(meta);
  return c;
}

// --rounding MODE on a subcommand, its name stored in `mode`.
void add_rounding_option(CLI::App* command, std::string& mode) {
  command
      ->add_option("--rounding", mode,
                   "rounding mode of the kernel's calls, the reference rounded the same way: " +
                       listed(kRoundingNames) + " (default nearest)")
      ->check(CLI::IsMember(names_of(kRoundingNames)))
      ->option_text("MODE");
}

// --json and --format on a subcommand; `json` is set by either.
void add_format_options(CLI::App* command, bool& json, std::string& format, const std::string& what) {
  command->add_flag("--json", json,
                    what + " as JSON; errors too, one object a line on standard error (default: off)");
  command->add_option("--format", format, "text or json, json being --json (default text)")
      ->check(CLI::IsMember({"text", "json"}))
      ->option_text("FORMAT");
}

// Arguments of eval such as "-inf" or "-nan", which CLI11 would take for
// options, moved after a "--", where every argument is positional.
std::vector<std::string> signed_numbers_as_positionals(const std::vector<std::string>& args,
                                                       const CLI::App& eval) {
  const auto at = std::find(args.begin(), args.end(), "eval");
  if (at == args.end()) return args;
  std::vector<std::string> options, positionals;
  bool moved = false;
  for (auto a = at + 1; a != args.end(); ++a) {
    if (*a == "--") {
      positionals.insert(positionals.end(), a + 1, args.end());
      break;
    }
    if (tool::looks_like_signed_number(*a)) {
      positionals.push_back(*a);
      moved = true;
    } else if (a->starts_with("-") && *a != "-") {
      options.push_back(*a);
      // An option's value stays with it.
      const CLI::Option* o = a->find('=') == std::string::npos ? eval.get_option_no_throw(*a) : nullptr;
      if (o != nullptr && o->get_items_expected_min() > 0 && a + 1 != args.end()) options.push_back(*++a);
    } else {
      positionals.push_back(*a);
    }
  }
  if (!moved) return args;
  std::vector<std::string> out(args.begin(), at + 1);
  out.insert(out.end(), options.begin(), options.end());
  out.push_back("--");
  out.insert(out.end(), positionals.begin(), positionals.end());
  return out;
}

// Whether the command line asks for JSON: its errors are JSON then too.
bool wants_json(const std::vector<std::string>& args) {
  for (std::size_t k = 0; k < args.size() && args[k] != "--"; ++k) {
    if (args[k] == "--json" || args[k] == "--format=json" ||
        (args[k] == "--format" && k + 1 < args.size() && args[k + 1] == "json"))
      return true;
  }
  return false;
}

// The subcommand named on the command line, or "".
std::string command_in(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "eval" || a == "accuracy" || a == "worst") return a;
  return "";
}

// The exit status, once standard output is flushed: a write error on it
// is one line on standard error and a failure.
int finish(tool::CheckedOutput& out, int status) {
  out.flush();
  if (out.error() == 0) return status;
  std::cerr << "kcos: cannot write standard output: " << std::strerror(out.error()) << "\n";
  return status == kExitUsage ? status : tool::kExitOutputFailed;
}

std::string help_footer() {
  std::string s = "Exit status:\n";
  for (const auto& [status, meaning] : tool::kExitStatuses) {
    char number[16];
    std::snprintf(number, sizeof number, "  %-5d", status);
    s += number + std::string(meaning) + "\n";
  }
  return s;
}

// The mode a --rounding option names, or none (after saying why) when this
// target cannot round that way: fesetround would not take effect, and every
// "directed" result would silently be rounded to nearest.
std::optional<Rounding> settable_rounding(const std::string& name, const tool::Diagnostics& errors) {
  const Rounding mode = *rounding_from_name(name);
  if (rounding_available(mode)) return mode;
  errors.error("--rounding " + name + ": fesetround does not take effect on this target; refusing to run");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe, or a file grown past its size limit, is a write error
  // like any other, reported as such.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // gnuplot's exit status is waited for: a SIGCHLD ignored by the parent,
  // and so by kcos, would have its children reaped unseen.
  std::signal(SIGCHLD, SIG_DFL);
  tool::CheckedOutput out(STDOUT_FILENO);

  CLI::App app{
      "kcos: evaluate, inspect and audit the cosine kernel __kernel_cos(x, y) "
      "against MPFR.\n\nNumbers are decimal (0.5, -1e-30), C99 hex floats (0x1.8p-1), "
      "nan and inf with either sign, or raw binary64 bit patterns (bits:3FE921FB54442D18). "
      "Counts are integers in digits, or written 1e9 or 10^9.",
      "kcos"};
  app.set_version_flag("--version", std::string("kcos ") + KCOS_VERSION);
  app.require_subcommand(1);
  std::deque<Count> counts;  // references to its elements stay valid
  const std::string threads_note =
      "; 0: the CPUs this process may use, those of its affinity mask capped by its cgroup's CPU quota";
  const std::string count_note = ", in digits or as 1e9 or 10^9";

  // eval
  auto* eval = app.add_subcommand("eval",
                                  "Evaluate the kernel at X [Y], or at pairs read from "
                                  "standard input (X = '-'), one pair per line");
  std::string eval_x, eval_y;
  bool eval_json = false;
  std::string eval_format = "text", eval_rounding = "nearest";
  eval->add_option("X", eval_x,
                   "the head, a number; or '-': pairs 'X [Y]' from standard input, one a line, blank lines "
                   "and lines starting with # skipped, lines longer than " +
                       std::to_string(tool::kMaxLineBytes) + " bytes refused")
      ->required()
      ->type_name("");
  eval->add_option("Y", eval_y, "the tail, a number (default 0)")->type_name("");
  add_format_options(eval, eval_json, eval_format, "one object per pair");
  add_rounding_option(eval, eval_rounding);

  // accuracy
  auto* accuracy =
      app.add_subcommand("accuracy", "Seeded sweep of the contract against MPFR, in constant memory");
  tool::AccuracyOptions acc;
  std::string acc_format = "text", acc_rounding = "nearest";
  const Count& samples = add_count(counts, accuracy, "--samples", "N", "how many (x, y) pairs to evaluate", 1,
                                   UINT64_MAX, 10'000'000, count_note);
  const Count& acc_seed =
      add_count(counts, accuracy, "--seed", "S", "seed of the input generator", 0, UINT64_MAX, 1);
  const Count& acc_threads =
      add_count(counts, accuracy, "--threads", "T", "worker threads", 0, kMaxThreads, 0, threads_note);
  accuracy
      ->add_option("--region", acc.region_name,
                   "part of the domain: " + listed(sample::kRegionNames) + " (default all)")
      ->option_text("REGION");
  accuracy
      ->add_option("--plot", acc.plot_file,
                   "draw the largest and the mean error per bin of |x| into FILE, .png or .svg, with "
                   "gnuplot (default: no plot)")
      ->option_text("FILE");
  accuracy
      ->add_option("--csv", acc.csv_file,
                   "write the table of " + std::to_string(tool::kTableBins) +
                       " bins of |x|, with their count, mean and largest error, to FILE (default: none)")
      ->option_text("FILE");
  add_rounding_option(accuracy, acc_rounding);
  add_format_options(accuracy, acc.json, acc_format, "the report");
  accuracy->add_flag(
      "--dry-run", acc.dry_run,
      "check the options and the output files, print the plan, evaluate nothing (default: off)");

  // worst
  auto* worst = app.add_subcommand("worst", "Search for the largest error in the contract");
  tool::WorstCommand wc;
  std::string worst_format = "text", worst_rounding = "nearest", worst_branch = "all";
  const Count& budget = add_count(counts, worst, "--budget", "N", "evaluations against MPFR, spent exactly",
                                  1, UINT64_MAX, 4'000'000, count_note);
  const Count& worst_seed = add_count(counts, worst, "--seed", "S", "seed of the search", 0, UINT64_MAX, 1);
  const Count& worst_threads =
      add_count(counts, worst, "--threads", "T", "worker threads", 0, kMaxThreads, 0, threads_note);
  const Count& show = add_count(counts, worst, "--show", "K", "how many of the best arguments to print", 1,
                                tool::kMaxShow, 10);
  std::vector<std::string> branch_names = {"all"};
  for (const std::string& name : names_of(kBranchNames)) branch_names.push_back(name);
  worst
      ->add_option("--branch", worst_branch,
                   "branch to search: all, the budget shared, or one of " + listed(kBranchNames) +
                       "; wide-low and wide-high take qx from x below and from |x| = 0.5, fixed takes "
                       "qx = 0.28125 (default all)")
      ->check(CLI::IsMember(branch_names))
      ->option_text("BRANCH");
  add_rounding_option(worst, worst_rounding);
  add_format_options(worst, wc.json, worst_format, "the report");
  worst->add_flag("--dry-run", wc.dry_run, "print how the budget is shared, evaluate nothing (default: off)");

  // After the subcommands, which would copy it.
  app.footer(help_footer());

  std::vector<std::string> args(argv + 1, argv + argc);
  args = signed_numbers_as_positionals(args, *eval);
  const tool::Diagnostics errors(command_in(args), wants_json(args), std::cerr);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return finish(out, app.exit(e, out, std::cerr));  // --help, --version
    std::string message = tool::escaped(e.what());
    if (message.size() > 300) message = message.substr(0, 300) + "...";
    const std::string help =
        errors.command().empty() ? "kcos --help" : "kcos " + errors.command() + " --help";
    errors.error(message + " (see " + help + ")");
    return kExitUsage;
  }
  for (Count& c : counts) {
    if (!c.command->parsed()) continue;  // only the options of the command run
    const auto parsed = tool::parse_count(c.text, c.least, c.most);
    if (const auto* bad = std::get_if<tool::ParseError>(&parsed)) {
      errors.error(std::string(c.option) + " " + bad->message);
      return kExitUsage;
    }
    c.value = std::get<std::uint64_t>(parsed);
  }

  // The command's rounding mode, refused where this target cannot set it.
  const auto mode = settable_rounding(
      eval->parsed() ? eval_rounding : accuracy->parsed() ? acc_rounding : worst_rounding, errors);
  if (!mode) return kExitUsage;

  if (eval->parsed()) {
    const auto format = eval_json || eval_format == "json" ? tool::Format::json : tool::Format::text;
    if (eval_x == "-") {
      if (!eval_y.empty()) {
        errors.error("'-' reads the pairs from standard input: no Y with it");
        return kExitUsage;
      }
      return finish(out, tool::eval_stream(std::cin, format, out, errors, *mode));
    }
    std::vector<std::string> fields = {eval_x};
    if (!eval_y.empty()) fields.push_back(eval_y);
    return finish(out, tool::eval_fields(fields, 0, format, out, errors, *mode) ? 0 : kExitUsage);
  }
  if (accuracy->parsed()) {
    const auto region = sample::region_from_name(acc.region_name);
    if (!region) {
      errors.error("unknown region " + tool::in_quotes(acc.region_name) +
                   " (regions: " + listed(sample::kRegionNames) + ")");
      return kExitUsage;
    }
    acc.sweep.region = *region;
    acc.sweep.rounding = *mode;
    acc.sweep.samples = samples.value;
    acc.sweep.seed = acc_seed.value;
    acc.sweep.threads = static_cast<unsigned>(acc_threads.value);
    acc.json = acc.json || acc_format == "json";
    return finish(out, tool::run_accuracy(acc, out, errors));
  }
  if (worst->parsed()) {
    wc.search.branch = value_named(kBranchNames, worst_branch);  // none for "all"
    wc.search.rounding = *mode;
    wc.search.budget = budget.value;
    wc.search.seed = worst_seed.value;
    wc.search.threads = static_cast<unsigned>(worst_threads.value);
    wc.search.show = static_cast<std::size_t>(show.value);
    wc.json = wc.json || worst_format == "json";
    return finish(out, tool::run_worst(wc, out, errors));
  }
  return kExitUsage;
}
