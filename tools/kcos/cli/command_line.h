// SPDX-License-Identifier: MIT
// The shape of the command line, checked word by word against the
// commands' options as CLI11 declares them, before CLI11 parses it, so
// that each mistake of shape is named as the user wrote it: an unknown
// command or option, an option without its value, a value that is itself
// an option, a value given to a flag, an option given twice, arguments too
// many or missing.  Values are CLI11's to read and check (cli/options.h).
// The words that pass go to CLI11 in one spelling: every value joined to
// its option with '=', every argument after "--" (where "-inf" or "-0.5"
// cannot be taken for an option, as CLI11 would).
#ifndef KCOS_TOOLS_COMMAND_LINE_H
#define KCOS_TOOLS_COMMAND_LINE_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace kcos::tool {

struct CommandLine {
  std::string command;             // the command named, or "" before one is known
  std::vector<std::string> words;  // for CLI11, in the order given
  std::string error;               // why the line is refused, or ""
  bool json = false;               // --json or --format json among the command's options checked
};

// `args` without the program's name.  A command's arguments that start
// with '-' and read as a signed number ("-inf", "-0.5") are arguments,
// not options, when `numbers_are_arguments` names that command.
CommandLine check_command_line(const std::vector<std::string>& args, const CLI::App& app,
                               const std::string& numbers_are_arguments);

}  // namespace kcos::tool

#endif
