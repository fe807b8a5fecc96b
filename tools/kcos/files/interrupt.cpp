// SPDX-License-Identifier: MIT
#include "files/interrupt.h"

#include <limits.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace kcos::tool {
namespace {

// Written by the signal handler: lock-free, as it must be.
std::atomic<bool> interrupted{false};
std::atomic<int> first_signal{0};
std::atomic<bool> report_first{true};  // the Interruption's Stop
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The temporary files and the children, in storage that never moves or is
// freed, so that the handler can read them at any moment.  A slot is free,
// being written, or armed; the handler reads armed slots only.
enum SlotState : int { kFree, kWriting, kArmed };
constexpr int kSlots = 8;
struct TemporarySlot {
  std::atomic<int> state{kFree};
  int directory_fd = -1;
  char name[NAME_MAX + 1];
};
TemporarySlot temporaries[kSlots];
struct ChildSlot {
  std::atomic<int> state{kFree};
  pid_t pid = 0;
};
ChildSlot children[kSlots];

bool stops_after_report(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGHUP; }

// Ends the process by `signal`, leaving no child and no temporary file:
// only async-signal-safe calls.
[[noreturn]] void end_at_once(int signal) {
  for (ChildSlot& c : children)
    if (c.state.load() == kArmed) kill(c.pid, SIGKILL);
  for (ChildSlot& c : children)
    if (c.state.load() == kArmed) waitpid(c.pid, nullptr, 0);
  for (TemporarySlot& t : temporaries)
    if (t.state.load() == kArmed) unlinkat(t.directory_fd, t.name, 0);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Raised now, delivered once unblocked (the handler blocks it), the
  // default action then.
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);  // a signal whose default action does not end a process
}

void on_signal(int signal) {
  if (report_first.load() && stops_after_report(signal)) {
    int none = 0;
    if (first_signal.compare_exchange_strong(none, signal)) {
      interrupted.store(true);
      return;
    }
  }
  end_at_once(signal);
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : Interruption::kSignals) sigaddset(&set, s);
  return set;
}

template <class Slot>
int arm(Slot (&slots)[kSlots], auto&& fill) {
  for (int k = 0; k < kSlots; ++k) {
    int free = kFree;
    if (!slots[k].state.compare_exchange_strong(free, kWriting)) continue;
    fill(slots[k]);
    slots[k].state.store(kArmed);
    return k;
  }
  return -1;
}

}  // namespace

Interruption::Interruption(Stop stop) {
  interrupted.store(false);
  first_signal.store(0);
  report_first.store(stop == Stop::after_report);
  struct sigaction action {};
  action.sa_handler = on_signal;
  // One handler at a time; restarted calls, so that no read or write of
  // the report fails with EINTR.
  action.sa_mask = handled_signals();
  action.sa_flags = SA_RESTART;
  for (std::size_t k = 0; k < kSignals.size(); ++k) {
    sigaction(kSignals[k], nullptr, &previous_[k]);
    if (previous_[k].sa_handler == SIG_IGN) continue;  // as the parent wants it
    installed_[k] = sigaction(kSignals[k], &action, nullptr) == 0;
  }
}

Interruption::~Interruption() {
  for (std::size_t k = 0; k < kSignals.size(); ++k)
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

int remember_temporary(int directory_fd, std::string_view name) {
  if (name.size() > NAME_MAX) return -1;
  return arm(temporaries, [&](TemporarySlot& t) {
    t.directory_fd = directory_fd;
    std::memcpy(t.name, name.data(), name.size());
    t.name[name.size()] = '\0';
  });
}

void forget_temporary(int slot) {
  if (slot >= 0 && slot < kSlots) temporaries[slot].state.store(kFree);
}

int remember_child(pid_t pid) {
  return arm(children, [&](ChildSlot& c) { c.pid = pid; });
}

void forget_child(int slot) {
  if (slot >= 0 && slot < kSlots) children[slot].state.store(kFree);
}

}  // namespace kcos::tool
