// SPDX-License-Identifier: MIT
// kcos: evaluate, inspect and audit the cosine kernel against MPFR.
//
// Each command declares its options and runs in one file, commands/NAME.cpp
// (commands/command.h); the table below lists them.  main() checks the
// words of the command line (cli/command_line.h), has CLI11 parse them,
// each option reading and checking its own value (cli/options.h), and runs
// the command named.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "commands/command.h"
#include "files/checked_output.h"
#include "files/standard_streams.h"
#include "measure/default_environment.h"
#include "text/diagnostics.h"
#include "text/quoted_text.h"

namespace kcos::tool {

// The commands, in the order kcos --help lists them: each one's maker,
// defined in its file under commands/.
std::unique_ptr<Command> make_eval_command();
std::unique_ptr<Command> make_accuracy_command();
std::unique_ptr<Command> make_worst_command();
std::unique_ptr<Command> make_selftest_command();
std::unique_ptr<Command> make_info_command();
constexpr MakeCommand kCommands[] = {
    make_eval_command, make_accuracy_command, make_worst_command, make_selftest_command, make_info_command,
};

}  // namespace kcos::tool

namespace {

using namespace kcos;
using tool::kExitUsage;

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

// CLI11's message for a value an option refused, "--samples: '0': too
// small", as kcos words it: "--samples '0': too small".
std::string message_of(const CLI::ParseError& e) {
  std::string message = e.what();
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
    const std::size_t colon = message.find(": ");
    if (colon != std::string::npos && message.compare(colon + 2, 1, "'") == 0) message.erase(colon, 1);
  }
  message = tool::escaped(message);
  if (message.size() > 300) message = message.substr(0, 300) + "...";
  return message;
}

const char* const kDescription =
    "kcos: evaluate, inspect and audit the cosine kernel __kernel_cos(x, y) against MPFR.\n\n"
    "Numbers are decimal (0.5, -1e-30), C99 hex floats (0x1.8p-1), nan and inf with either sign, or raw "
    "binary64 bit patterns (bits:3FE921FB54442D18). Counts are integers in digits, or written 1e9 or 10^9.";

int run(int argc, char** argv, tool::CheckedOutput& out) {
  CLI::App app{kDescription, "kcos"};
  app.set_version_flag("--version", std::string("kcos ") + KCOS_VERSION);
  app.require_subcommand(1);
  struct Added {
    std::unique_ptr<tool::Command> command;
    CLI::App* subcommand;
  };
  std::vector<Added> commands;
  for (const tool::MakeCommand make : tool::kCommands) {
    std::unique_ptr<tool::Command> command = make();
    CLI::App* subcommand = command->add_to(app);
    commands.push_back({std::move(command), subcommand});
  }
  app.footer(tool::cli::help_footer());  // after the subcommands, which would copy it

  const std::vector<std::string> args(argv + 1, argv + argc);
  const tool::CommandLine line = tool::check_command_line(args, app, "eval");
  if (!line.error.empty()) return usage_error(tool::Diagnostics(line.command, line.json, std::cerr), line.error);
  const CLI::App* command = line.command.empty() ? nullptr : app.get_subcommand(line.command);
  try {
    app.parse(std::vector<std::string>(line.words.rbegin(), line.words.rend()));  // CLI11 takes them reversed
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return finish(out, app.exit(e, out, std::cerr));  // --help, --version
    const tool::Diagnostics errors(line.command, command != nullptr && tool::cli::asks_json(*command), std::cerr);
    // A value refused is named with why; other mistakes point to --help.
    if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
      errors.error(message_of(e));
      return kExitUsage;
    }
    return usage_error(errors, message_of(e));
  }
  const tool::Diagnostics errors(line.command, command != nullptr && tool::cli::asks_json(*command), std::cerr);
  const auto named = std::find_if(commands.begin(), commands.end(),
                                  [](const Added& a) { return a.subcommand->parsed(); });
  if (named == commands.end()) return kExitUsage;
  if (named->command->in_default_environment()) tool::use_default_environment();
  try {
    return finish(out, named->command->run(out, errors));
  } catch (const std::system_error& e) {
    // A thread that cannot start: the files pending are removed on the
    // way here.
    errors.error(tool::escaped(e.what()) + "; --threads asks for fewer");
    return finish(out, tool::kExitOutputFailed);
  }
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
