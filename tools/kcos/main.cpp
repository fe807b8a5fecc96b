// SPDX-License-Identifier: MIT
// kcos: evaluate, inspect and audit the cosine kernel against MPFR.
//
// Each command has one function that declares its options and one that
// turns what they were given into the command's run; main() checks the
// command line, parses it and runs the command named.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "accuracy_command.h"
#include "checked_input.h"
#include "checked_output.h"
#include "command_line.h"
#include "contract_sampler.h"
#include "count_parse.h"
#include "default_environment.h"
#include "diagnostics.h"
#include "eval_command.h"
#include "exit_status.h"
#include "info_command.h"
#include "input_selection.h"
#include "line_reader.h"
#include "quoted_text.h"
#include "selftest_command.h"
#include "standard_streams.h"
#include "worst_command.h"

namespace {

using namespace kcos;
using tool::kExitUsage;

constexpr unsigned kMaxThreads = 1024;

// A count given as text, read once the command line is parsed.
struct Count {
  const CLI::App* command;
  const char* option;
  std::string text;
  std::uint64_t least, most;
  std::uint64_t value = 0;
};
using Counts = std::deque<Count>;  // references to its elements stay valid

// The names of a table, "a, b, c".
template <class Table>
std::string listed(const Table& table) {
  std::string s;
  for (const auto& [name, value] : table) s += (s.empty() ? "" : ", ") + std::string(name);
  return s;
}

// A count option: its help names its range and default; `note` follows
// the range.
const Count& add_count(Counts& counts, CLI::App* command, const char* option, const char* meta,
                       const std::string& what, std::uint64_t least, std::uint64_t most,
                       std::uint64_t fallback, const std::string& note = "") {
  Count& c = counts.emplace_back(Count{command, option, std::to_string(fallback), least, most});
  command
      ->add_option(option, c.text,
                   what + ": " + std::to_string(least) + " to " + std::to_string(most) + note + " (default " +
                       std::to_string(fallback) + ")")
      ->option_text(meta);
  return c;
}

const std::string kThreadsNote =
    "; 0: the CPUs this process may use, those of its affinity mask capped by its cgroup's CPU quota";
const std::string kCountNote = ", in digits or as 1e9 or 10^9";

// --rounding MODE, --json and --format: named here, checked once parsed.
struct CommonArgs {
  std::string rounding = "nearest";
  bool json = false;
  std::string format = "text";
};

void add_rounding_option(CLI::App* command, CommonArgs& a) {
  command
      ->add_option("--rounding", a.rounding,
                   "rounding mode of the kernel's calls, the reference rounded the same way: " +
                       listed(kRoundingNames) + " (default nearest)")
      ->option_text("MODE");
}

void add_format_options(CLI::App* command, CommonArgs& a, const std::string& what) {
  command->add_flag("--json", a.json,
                    what + " as JSON; errors too, one object a line on standard error (default: off)");
  command->add_option("--format", a.format, "text or json, json being --json (default text)")
      ->option_text("FORMAT");
}

// The name given for an option, checked against its table; none after
// saying why.
template <class Table>
auto named(const Table& table, const std::string& name, const char* what, const char* whats,
           const tool::Diagnostics& errors, const std::string& more = "")
    -> std::optional<std::remove_cvref_t<decltype(table[0].second)>> {
  if (auto v = value_named(table, name)) return *v;
  errors.error("unknown " + std::string(what) + " " + tool::in_quotes(name) + " (" + whats + ": " + more +
               listed(table) + ")");
  return std::nullopt;
}

constexpr NameTable<bool, 2> kFormatNames{{{"text", false}, {"json", true}}};

// Whether the report is JSON: --json, or --format json.
std::optional<bool> json_of(const CommonArgs& a, const tool::Diagnostics& errors) {
  const auto json = named(kFormatNames, a.format, "format", "formats", errors);
  if (!json) return std::nullopt;
  return a.json || *json;
}

// The mode a --rounding option names, or none (after saying why) when it
// names none or this target cannot round that way: fesetround would not
// take effect, and every "directed" result would silently be rounded to
// nearest.
std::optional<Rounding> rounding_of(const CommonArgs& a, const tool::Diagnostics& errors) {
  const auto mode = named(kRoundingNames, a.rounding, "rounding mode", "modes", errors);
  if (!mode || rounding_available(*mode)) return mode;
  errors.error("--rounding " + tool::in_quotes(a.rounding) +
               ": fesetround does not take effect on this target; refusing to run");
  return std::nullopt;
}

// eval
struct EvalArgs {
  CLI::App* command = nullptr;
  std::string x, y;
  CommonArgs common;
};

void add_eval_options(CLI::App& app, EvalArgs& a) {
  a.command = app.add_subcommand("eval",
                                 "Evaluate the kernel at X [Y], or at pairs read from "
                                 "standard input (X = '-'), one pair per line");
  a.command
      ->add_option("X", a.x,
                   "the head, a number; or '-': pairs 'X [Y]' from standard input, one a line, blank lines "
                   "and lines starting with # skipped, lines longer than " +
                       std::to_string(tool::kMaxLineBytes) + " bytes refused")
      ->required()
      ->type_name("");
  a.command->add_option("Y", a.y, "the tail, a number (default 0)")->type_name("");
  add_format_options(a.command, a.common, "one object per pair");
  add_rounding_option(a.command, a.common);
}

int run_eval(const EvalArgs& a, tool::CheckedOutput& out, const tool::Diagnostics& errors) {
  const auto mode = rounding_of(a.common, errors);
  if (!mode) return kExitUsage;
  const auto json = json_of(a.common, errors);
  if (!json) return kExitUsage;
  const auto format = *json ? tool::Format::json : tool::Format::text;
  if (a.x == "-") {
    if (!a.y.empty()) {
      errors.error("'-' reads the pairs from standard input: no Y with it");
      return kExitUsage;
    }
    tool::CheckedInput in(STDIN_FILENO);
    return tool::eval_stream(in, format, out, errors, *mode);
  }
  std::vector<std::string> fields = {a.x};
  if (!a.y.empty()) fields.push_back(a.y);
  return tool::eval_fields(fields, 0, format, out, errors, *mode) ? 0 : kExitUsage;
}

// accuracy
struct AccuracyArgs {
  CLI::App* command = nullptr;
  tool::AccuracyOptions options;
  CommonArgs common;
  const Count *samples = nullptr, *seed = nullptr, *threads = nullptr;
};

void add_accuracy_options(CLI::App& app, AccuracyArgs& a, Counts& counts) {
  CLI::App* c = a.command =
      app.add_subcommand("accuracy", "Seeded sweep of the contract against MPFR, in constant memory");
  a.samples = &add_count(counts, c, "--samples", "N", "how many (x, y) pairs to evaluate", 1, UINT64_MAX,
                         10'000'000, kCountNote);
  a.seed = &add_count(counts, c, "--seed", "S", "seed of the input generator", 0, UINT64_MAX, 1);
  a.threads = &add_count(counts, c, "--threads", "T", "worker threads", 0, kMaxThreads, 0, kThreadsNote);
  c->add_option("--region", a.options.region_name,
                "the inputs: a branch or a piece (" + tool::selection_names() + "), or a mix: " +
                    listed(tool::sampler_mixes()) + " (default all)")
      ->option_text("REGION");
  c->add_option("--plot", a.options.plot_file,
                "draw the largest and the mean error per bin of |x|, with each branch's proved bound, into "
                "FILE, .png or .svg, with gnuplot (default: no plot)")
      ->option_text("FILE");
  c->add_option("--csv", a.options.csv_file,
                "write the table of " + std::to_string(tool::kTableBins) +
                    " bins of |x|, with their count, mean and largest error, to FILE (default: none)")
      ->option_text("FILE");
  add_rounding_option(c, a.common);
  add_format_options(c, a.common, "the report");
  c->add_flag("--dry-run", a.options.dry_run,
              "check the options and the output files, print the plan, evaluate nothing (default: off)");
}

int run_accuracy(AccuracyArgs& a, tool::CheckedOutput& out, const tool::Diagnostics& errors) {
  std::optional<sample::Region> region;
  if (const auto selection = tool::selection_named(a.options.region_name)) {
    region = tool::region_of(*selection);
  } else {
    for (const auto& [name, r] : tool::sampler_mixes())
      if (name == a.options.region_name) region = r;
  }
  if (!region) {
    errors.error("unknown region " + tool::in_quotes(a.options.region_name) + " (" +
                 listed(tool::sampler_mixes()) + "; " + tool::selection_names() + ")");
    return kExitUsage;
  }
  const auto mode = rounding_of(a.common, errors);
  if (!mode) return kExitUsage;
  const auto json = json_of(a.common, errors);
  if (!json) return kExitUsage;
  tool::AccuracyOptions& o = a.options;
  o.sweep.region = *region;
  o.sweep.rounding = *mode;
  o.sweep.samples = a.samples->value;
  o.sweep.seed = a.seed->value;
  o.sweep.threads = static_cast<unsigned>(a.threads->value);
  o.json = *json;
  return tool::run_accuracy(o, out, errors);
}

// worst
struct WorstArgs {
  CLI::App* command = nullptr;
  tool::WorstCommand worst;
  CommonArgs common;
  std::string branch = "all";
  const Count *budget = nullptr, *seed = nullptr, *threads = nullptr, *show = nullptr;
};

void add_worst_options(CLI::App& app, WorstArgs& a, Counts& counts) {
  CLI::App* c = a.command = app.add_subcommand("worst", "Search for the largest error in the contract");
  a.budget = &add_count(counts, c, "--budget", "N", "evaluations against MPFR, spent exactly", 1, UINT64_MAX,
                        4'000'000, kCountNote);
  a.seed = &add_count(counts, c, "--seed", "S", "seed of the search", 0, UINT64_MAX, 1);
  a.threads = &add_count(counts, c, "--threads", "T", "worker threads", 0, kMaxThreads, 0, kThreadsNote);
  a.show =
      &add_count(counts, c, "--show", "K", "how many of the best arguments to print", 1, tool::kMaxShow, 10);
  c->add_option("--branch", a.branch,
                "the inputs searched: all, the budget shared among the pieces; a branch, its pieces "
                "sharing the budget; or a piece (" +
                    tool::selection_names() +
                    "; wide-low and wide-high take qx from x below and from |x| = 0.5, fixed takes "
                    "qx = 0.28125) (default all)")
      ->option_text("BRANCH");
  add_rounding_option(c, a.common);
  add_format_options(c, a.common, "the report");
  c->add_flag("--dry-run", a.worst.dry_run,
              "print how the budget is shared, evaluate nothing (default: off)");
}

int run_worst(WorstArgs& a, tool::CheckedOutput& out, const tool::Diagnostics& errors) {
  tool::WorstOptions& o = a.worst.search;
  if (a.branch != "all") {
    const auto selection = tool::selection_named(a.branch);
    if (!selection) {
      errors.error("unknown branch or piece " + tool::in_quotes(a.branch) + " (all; " + tool::selection_names() +
                   ")");
      return kExitUsage;
    }
    o.pieces = selection->pieces;
  }
  const auto mode = rounding_of(a.common, errors);
  if (!mode) return kExitUsage;
  const auto json = json_of(a.common, errors);
  if (!json) return kExitUsage;
  o.rounding = *mode;
  o.budget = a.budget->value;
  o.seed = a.seed->value;
  o.threads = static_cast<unsigned>(a.threads->value);
  o.show = static_cast<std::size_t>(a.show->value);
  a.worst.json = *json;
  return tool::run_worst(a.worst, out, errors);
}

// selftest
struct SelftestArgs {
  CLI::App* command = nullptr;
  tool::SelftestOptions options;
  CommonArgs common;
};

void add_selftest_options(CLI::App& app, SelftestArgs& a) {
  a.command = app.add_subcommand(
      "selftest",
      "Check the library on this machine: the published vectors and the conformance digests, for every "
      "build of __kernel_cos and __kernel_cos_array this CPU runs");
  a.command->add_flag("--bound", a.options.bound_only,
                      "check only the builds the loader bound for this process, in this process "
                      "(default: every build, each other one in a process of its own)");
  add_format_options(a.command, a.common, "the report");
}

int run_selftest(SelftestArgs& a, tool::CheckedOutput& out, const tool::Diagnostics& errors) {
  const auto json = json_of(a.common, errors);
  if (!json) return kExitUsage;
  a.options.json = *json;
  return tool::run_selftest(a.options, out, errors);
}

// info
struct InfoArgs {
  CLI::App* command = nullptr;
  CommonArgs common;
};

void add_info_options(CLI::App& app, InfoArgs& a) {
  a.command = app.add_subcommand(
      "info",
      "Name the library loaded, its version, and the builds of __kernel_cos and __kernel_cos_array "
      "the loader bound on this CPU");
  add_format_options(a.command, a.common, "the report");
}

int run_info(const InfoArgs& a, tool::CheckedOutput& out, const tool::Diagnostics& errors) {
  const auto json = json_of(a.common, errors);
  if (!json) return kExitUsage;
  return tool::run_info(*json, out, errors);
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

std::string help_footer() {
  std::string s = "Exit status:\n";
  for (const auto& [status, meaning] : tool::kExitStatuses) {
    char number[16];
    std::snprintf(number, sizeof number, "  %-5d", status);
    s += number + std::string(meaning) + "\n";
  }
  return s;
}

// The exit status, once standard output is flushed: a write error on it
// is one line on standard error and a failure.
int finish(tool::CheckedOutput& out, int status) {
  out.flush();
  if (out.error() == 0) return status;
  std::cerr << "kcos: cannot write standard output: " << std::strerror(out.error()) << "\n";
  return status == kExitUsage ? status : tool::kExitOutputFailed;
}

int usage_error(const tool::Diagnostics& errors, const std::string& message) {
  const std::string help = errors.command().empty() ? "kcos --help" : "kcos " + errors.command() + " --help";
  errors.error(message + " (see " + help + ")");
  return kExitUsage;
}

// Parses the checked words: a status when that is all there is to do
// (--help, --version, or an error CLI11 found).
std::optional<int> parse(CLI::App& app, const std::vector<std::string>& words, tool::CheckedOutput& out,
                         const tool::Diagnostics& errors) {
  try {
    app.parse(std::vector<std::string>(words.rbegin(), words.rend()));  // CLI11 takes them reversed
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return finish(out, app.exit(e, out, std::cerr));  // --help, --version
    std::string message = tool::escaped(e.what());
    if (message.size() > 300) message = message.substr(0, 300) + "...";
    return usage_error(errors, message);
  }
  return std::nullopt;
}

// Each count of the command run, read from its text; false after saying
// what is wrong with one.
bool read_counts(Counts& counts, const tool::Diagnostics& errors) {
  for (Count& c : counts) {
    if (!c.command->parsed()) continue;
    const auto parsed = tool::parse_count(c.text, c.least, c.most);
    if (const auto* bad = std::get_if<tool::ParseError>(&parsed)) {
      errors.error(std::string(c.option) + " " + bad->message);
      return false;
    }
    c.value = std::get<std::uint64_t>(parsed);
  }
  return true;
}

const char* const kDescription =
    "kcos: evaluate, inspect and audit the cosine kernel __kernel_cos(x, y) against MPFR.\n\n"
    "Numbers are decimal (0.5, -1e-30), C99 hex floats (0x1.8p-1), nan and inf with either sign, or raw "
    "binary64 bit patterns (bits:3FE921FB54442D18). Counts are integers in digits, or written 1e9 or 10^9.";

int run(int argc, char** argv, tool::CheckedOutput& out) {
  CLI::App app{kDescription, "kcos"};
  app.set_version_flag("--version", std::string("kcos ") + KCOS_VERSION);
  app.require_subcommand(1);
  Counts counts;
  EvalArgs eval;
  AccuracyArgs accuracy;
  WorstArgs worst;
  SelftestArgs selftest;
  InfoArgs info;
  add_eval_options(app, eval);
  add_accuracy_options(app, accuracy, counts);
  add_worst_options(app, worst, counts);
  add_selftest_options(app, selftest);
  add_info_options(app, info);
  app.footer(help_footer());  // after the subcommands, which would copy it

  const std::vector<std::string> args(argv + 1, argv + argc);
  const tool::CommandLine line = tool::check_command_line(args, app, "eval");
  const tool::Diagnostics errors(line.command, wants_json(args), std::cerr);
  if (!line.error.empty()) return usage_error(errors, line.error);
  if (const auto status = parse(app, line.words, out, errors)) return *status;
  if (!read_counts(counts, errors)) return kExitUsage;
  // The environment each command reports it computes in, not the one it
  // inherited; selftest says what it inherited, then sets the same.
  if (!selftest.command->parsed()) tool::use_default_environment();
  try {
    if (eval.command->parsed()) return finish(out, run_eval(eval, out, errors));
    if (accuracy.command->parsed()) return finish(out, run_accuracy(accuracy, out, errors));
    if (worst.command->parsed()) return finish(out, run_worst(worst, out, errors));
    if (selftest.command->parsed()) return finish(out, run_selftest(selftest, out, errors));
    if (info.command->parsed()) return finish(out, run_info(info, out, errors));
  } catch (const std::system_error& e) {
    // A thread that cannot start: the files pending are removed on the
    // way here.
    errors.error(tool::escaped(e.what()) + "; --threads asks for fewer");
    return finish(out, tool::kExitOutputFailed);
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // No output file can be given descriptor 0, 1 or 2, and a closed stdout
  // is a write error like any other.
  tool::open_standard_streams();
  // A closed pipe, or a file grown past its size limit, is a write error
  // like any other, reported as such.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // gnuplot's exit status is waited for: a SIGCHLD ignored by the parent,
  // and so by kcos, would have its children reaped unseen.
  std::signal(SIGCHLD, SIG_DFL);
  tool::CheckedOutput out(STDOUT_FILENO);
  try {
    return run(argc, argv, out);
  } catch (const std::bad_alloc&) {
    // The files pending are removed on the way here.
    std::cerr << "kcos: out of memory\n";
    return tool::kExitOutputFailed;
  }
}
