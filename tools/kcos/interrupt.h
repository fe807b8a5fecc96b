// SPDX-License-Identifier: MIT
// Stopping a long run.  While an Interruption is alive, SIGINT (Ctrl-C),
// SIGTERM and SIGHUP set a flag that the workers poll, so that they stop
// cleanly and the report of what was done is still written; the command
// then exits with 128 + the signal's number, as a shell reports a process
// that signal ended.  A second one of them ends the process at once, by
// that signal, after removing every temporary file still registered here
// (pending_file.h): an interrupted run leaves nothing behind.  A signal
// that kcos was started with ignored stays ignored.
#ifndef KCOS_TOOLS_INTERRUPT_H
#define KCOS_TOOLS_INTERRUPT_H

#include <atomic>
#include <csignal>
#include <string_view>

namespace kcos::tool {

class Interruption {
 public:
  Interruption();
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // Set by the first signal.
  const std::atomic<bool>& flag() const;
  bool happened() const { return flag().load(); }
  // 128 + the first signal caught; 0 if none was.
  int exit_status() const;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[3]{};
  bool installed_[3] = {};
};

// The signals above held back in the calling thread for the life of the
// object: a temporary file is created and registered, or renamed and
// forgotten, with none of them in between.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Registers a temporary file for removal by a second signal; the slot to
// forget it by, or -1 when every slot is taken (a handful are: kcos has
// two outputs at most).
int remember_temporary(std::string_view path);
void forget_temporary(int slot);

}  // namespace kcos::tool

#endif
