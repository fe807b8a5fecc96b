// SPDX-License-Identifier: MIT
// The options the commands share, as CLI11 options that read and check
// their own values: counts through count_parse.h (digits, 1e9, 10^9, in a
// range, nothing rounded), names against their tables (a rounding mode,
// a region, a branch or a piece), file names that must not be empty, and
// the report's format (--json, --format).  A value CLI11 refuses is one
// message, "--samples '0': too small; ...", as the command's error.
#ifndef KCOS_TOOLS_CLI_OPTIONS_H
#define KCOS_TOOLS_CLI_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "rounding_modes.h"

namespace kcos::tool::cli {

// Counts that take the CPUs this process may use by default.
inline constexpr std::uint64_t kMaxThreads = 1024;
extern const std::string kThreadsNote;
extern const std::string kCountNote;

// A count bound to `value`; its help names its range and default, `note`
// after the range.
CLI::Option* add_count(CLI::App* command, const std::string& name, const std::string& meta,
                       const std::string& what, std::uint64_t least, std::uint64_t most, std::uint64_t& value,
                       const std::string& note = "");

// A name bound to `value`, given as one of those `accepts` takes: the
// others refused with `refusal(name)`.
CLI::Option* add_name(CLI::App* command, const std::string& name, const std::string& meta, const std::string& help,
                      std::string& value, std::function<bool(const std::string&)> accepts,
                      std::function<std::string(const std::string&)> refusal);

// A file name, not empty.
CLI::Option* add_file(CLI::App* command, const std::string& name, const std::string& help, std::string& path);

// --rounding MODE, bound to `mode` (default nearest).
void add_rounding(CLI::App* command, Rounding& mode);

// --json and --format: the report (and the errors) as JSON.
struct ReportFormat {
  bool json_flag = false;
  std::string format = "text";
  bool json() const { return json_flag || format == "json"; }
};
void add_report_format(CLI::App* command, ReportFormat& format, const std::string& what);

// Whether a command's --json or --format json was parsed, from what CLI11
// holds: after a parse that failed too (the option may have been read
// before the value that failed).
bool asks_json(const CLI::App& command);

// The exit statuses, for the end of --help.
std::string help_footer();

}  // namespace kcos::tool::cli

#endif
