// SPDX-License-Identifier: MIT
// What a kcos command is to main(): a subcommand of kcos's command line,
// its options bound to the command's own members, and its run once CLI11
// has parsed them.  Each command is one file under commands/, named after
// it, that defines its class and the function that makes one; main.cpp's
// table of commands lists those functions, in the order --help lists the
// commands.
#ifndef KCOS_TOOLS_COMMAND_H
#define KCOS_TOOLS_COMMAND_H

#include <CLI/CLI.hpp>
#include <memory>

#include "files/checked_output.h"
#include "text/diagnostics.h"

namespace kcos::tool {

class Command {
 public:
  virtual ~Command() = default;
  // Adds the subcommand, its summary and its options to kcos's command
  // line; returns it.
  virtual CLI::App* add_to(CLI::App& kcos) = 0;
  // Runs the command; returns kcos's exit status (cli/exit_status.h).
  virtual int run(CheckedOutput& out, const Diagnostics& errors) const = 0;
  // Whether main() sets the default floating-point environment first: a
  // command reports the environment it computes in, not the one kcos
  // inherited (selftest says what it inherited, then sets the default).
  virtual bool in_default_environment() const { return true; }
};

// Makes a command: one such function per command, in its file.
using MakeCommand = std::unique_ptr<Command> (*)();

}  // namespace kcos::tool

#endif
