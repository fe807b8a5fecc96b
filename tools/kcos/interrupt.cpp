// SPDX-License-Identifier: MIT
#include "interrupt.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace kcos::tool {
namespace {

// Written by the signal handler: lock-free, as it must be.
std::atomic<bool> interrupted{false};
std::atomic<int> first_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The temporary files' names, in storage that never moves or is freed, so
// that the handler can read them at any moment.  A slot is free, being
// written, or armed; the handler reads armed slots only.
enum SlotState : int { kFree, kWriting, kArmed };
constexpr int kSlots = 8;
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot slots[kSlots];

void on_signal(int signal) {
  int none = 0;
  if (first_signal.compare_exchange_strong(none, signal)) {
    interrupted.store(true);
    return;
  }
  // The second: remove what the run would leave, then end by this signal
  // (raised now, delivered as the handler returns, the default action then).
  for (Slot& s : slots)
    if (s.state.load() == kArmed) unlink(s.path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

Interruption::Interruption() {
  interrupted.store(false);
  first_signal.store(0);
  struct sigaction action {};
  action.sa_handler = on_signal;
  // One handler at a time; restarted calls, so that no read or write of
  // the report fails with EINTR.
  action.sa_mask = handled_signals();
  action.sa_flags = SA_RESTART;
  for (int k = 0; k < 3; ++k) {
    sigaction(kSignals[k], nullptr, &previous_[k]);
    if (previous_[k].sa_handler == SIG_IGN) continue;  // as the parent wants it
    installed_[k] = sigaction(kSignals[k], &action, nullptr) == 0;
  }
}

Interruption::~Interruption() {
  for (int k = 0; k < 3; ++k)
    if (installed_[k]) sigaction(kSignals[k], &previous_[k], nullptr);
}

const std::atomic<bool>& Interruption::flag() const { return interrupted; }

int Interruption::exit_status() const {
  const int s = first_signal.load();
  return s == 0 ? 0 : 128 + s;
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = handled_signals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int remember_temporary(std::string_view path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int k = 0; k < kSlots; ++k) {
    int free = kFree;
    if (!slots[k].state.compare_exchange_strong(free, kWriting)) continue;
    std::memcpy(slots[k].path, path.data(), path.size());
    slots[k].path[path.size()] = '\0';
    slots[k].state.store(kArmed);
    return k;
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

}  // namespace kcos::tool
