// SPDX-License-Identifier: MIT
// A command's error messages: one line on standard error,
// "kcos COMMAND: [line N: ]message"; with --json, one JSON object a line
// instead, {"error":"message","command":"COMMAND"[,"line":N]}.  Errors
// before any command is known have no command.
#ifndef KCOS_TOOLS_DIAGNOSTICS_H
#define KCOS_TOOLS_DIAGNOSTICS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kcos::tool {

class Diagnostics {
 public:
  Diagnostics(std::string_view command, bool json, std::ostream& err)
      : command_(command), json_(json), err_(err) {}

  // line_number 0: not about a line of standard input.
  void error(std::string_view message, std::uint64_t line_number = 0) const;
  bool json() const { return json_; }
  const std::string& command() const { return command_; }

 private:
  std::string command_;
  bool json_;
  std::ostream& err_;
};

}  // namespace kcos::tool

#endif
