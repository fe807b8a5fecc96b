// SPDX-License-Identifier: MIT
// Other programs, as kcos runs them (gnuplot): found on PATH before any
// work, started from an argument vector with no shell in between, their
// input given as data, their output captured rather than shown.
#ifndef KCOS_TOOLS_EXTERNAL_PROGRAM_H
#define KCOS_TOOLS_EXTERNAL_PROGRAM_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kcos::tool {

// The executable file `name` in a directory of PATH, or none.
std::optional<std::string> find_on_path(std::string_view name);

struct ProgramRun {
  bool started = false;     // it could be started
  bool succeeded = false;   // exit status 0
  std::string failure;      // otherwise: "exit status 1", "killed by signal 9", or why it could not start
  std::string output;       // what it printed (see run_program), at most `keep` bytes of it
  bool output_cut = false;  // there was more
};

// Runs program with args (argv[0] is the program's own path), input on
// its standard input, and SIGINT and SIGPIPE as the program expects them,
// in a session of its own, registered with interrupt.h while it runs.
// Its standard output goes to the descriptor `output` when that is not -1,
// its standard error then alone to what is captured.  Its environment is
// kcos's, with each NAME=value of `environment` set.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       std::string_view input, std::size_t keep, int output = -1,
                       const std::vector<std::string>& environment = {});

}  // namespace kcos::tool

#endif
