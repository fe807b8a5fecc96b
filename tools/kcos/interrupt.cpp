// SPDX-License-Identifier: MIT
#include "interrupt.h"

namespace kcos::tool {
namespace {

// Written by the signal handler: it must be lock-free.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_interrupt(int) { interrupted.store(true); }

}  // namespace

Interruption::Interruption() {
  interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // Once caught, the default again; restarted calls, so that no read or
  // write of the report fails with EINTR.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  sigaction(SIGINT, &action, &previous_);
}

Interruption::~Interruption() { sigaction(SIGINT, &previous_, nullptr); }

const std::atomic<bool>& Interruption::flag() const { return interrupted; }

}  // namespace kcos::tool
