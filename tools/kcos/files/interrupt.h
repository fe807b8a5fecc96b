// SPDX-License-Identifier: MIT
// Signals, and what they end.  While an Interruption is alive:
//
// - SIGINT (Ctrl-C), SIGTERM and SIGHUP, for a command that reports what
//   it did, set a flag that the workers poll, so that they stop cleanly
//   and the report of what was done is still written; the command then
//   exits with 128 + the signal's number, as a shell reports a process
//   that signal ended.  A second one of them ends the process at once.
// - For a command that has nothing to report when cut short (selftest),
//   and for every other signal that would end the process (SIGQUIT,
//   SIGUSR1, SIGALRM, ...), the first one ends it at once.
//
// Ending at once kills every child process still registered here
// (external_program.h: gnuplot, selftest's own processes) and waits for
// it, removes every temporary file still registered here (pending_file.h),
// then ends the process by that signal: an interrupted run leaves neither
// a file nor a process behind.  A signal that kcos was started with
// ignored stays ignored.
#ifndef KCOS_TOOLS_INTERRUPT_H
#define KCOS_TOOLS_INTERRUPT_H

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <string_view>

namespace kcos::tool {

class Interruption {
 public:
  enum class Stop { after_report, at_once };
  explicit Interruption(Stop stop = Stop::after_report);
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // Set by the first SIGINT, SIGTERM or SIGHUP.
  const std::atomic<bool>& flag() const;
  bool happened() const { return flag().load(); }
  // 128 + the first signal caught; 0 if none was.
  int exit_status() const;

  // Every signal handled: the three above first.
  static constexpr std::array<int, 10> kSignals{SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,
                                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

 private:
  struct sigaction previous_[kSignals.size()]{};
  bool installed_[kSignals.size()] = {};
};

// The signals above held back in the calling thread for the life of the
// object: a temporary file or a child process is made and registered, or
// renamed or reaped and forgotten, with none of them in between.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Registers a temporary file, a name in an open directory, for removal by
// a signal that ends the process; the slot to forget it by, or -1 when
// every slot is taken (a handful are: kcos has two outputs at most).
int remember_temporary(int directory_fd, std::string_view name);
void forget_temporary(int slot);

// Registers a child process, to be killed and waited for by a signal that
// ends the process; the slot to forget it by (before it is reaped, so that
// no other process can have its id by then), or -1.
int remember_child(pid_t pid);
void forget_child(int slot);

}  // namespace kcos::tool

#endif
