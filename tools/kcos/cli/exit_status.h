// SPDX-License-Identifier: MIT
// kcos's exit statuses, and what each means: --help prints this table.
#ifndef KCOS_TOOLS_CLI_EXIT_STATUS_H
#define KCOS_TOOLS_CLI_EXIT_STATUS_H

namespace kcos::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitIncomplete = 3;  // selftest: some builds could not be checked, none differs
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as a shell reports it; 128 + N for signal N

struct ExitStatusMeaning {
  int status;
  const char* meaning;
};

inline constexpr ExitStatusMeaning kExitStatuses[] = {
    {kExitSuccess, "success"},
    {kExitOutputFailed,
     "an input or output failed: standard input or output, a --csv or --plot file, gnuplot, a thread "
     "that could not start; for selftest, a build that differs from the published digests"},
    {kExitUsage,
     "a usage error or a bad input: nothing is computed; for eval -, a bad line (the other lines "
     "are answered)"},
    {kExitIncomplete,
     "selftest could not check every build (a process it could not start), and none it checked "
     "differs"},
    {kExitInterrupted,
     "interrupted (Ctrl-C): accuracy and worst print the report of what was evaluated, marked "
     "partial, and write its files; 129 and 143 likewise for SIGHUP and SIGTERM"},
};

}  // namespace kcos::tool

#endif
