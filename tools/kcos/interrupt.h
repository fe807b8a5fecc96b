// SPDX-License-Identifier: MIT
// Ctrl-C during a long run: while an Interruption is alive, SIGINT sets a
// flag that the workers poll, so that they stop cleanly and the report of
// what was done can still be written.  A second Ctrl-C ends the process
// at once, as usual.
#ifndef KCOS_TOOLS_INTERRUPT_H
#define KCOS_TOOLS_INTERRUPT_H

#include <atomic>
#include <csignal>

namespace kcos::tool {

class Interruption {
 public:
  Interruption();
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // Set by SIGINT.
  const std::atomic<bool>& flag() const;
  bool happened() const { return flag().load(); }

 private:
  struct sigaction previous_ {};
};

}  // namespace kcos::tool

#endif
