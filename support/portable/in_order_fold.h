// SPDX-License-Identifier: MIT
// Folds the states of work items 0, 1, 2, ... into a running total in
// item order, while threads compute them in any order: the total is then
// the same, bit for bit, whatever the number of threads, as if one thread
// had done everything.  States live in a ring of `window` slots, so a
// thread may run at most window - 1 items ahead of the oldest item not yet
// folded; memory does not grow with the number of items.
//
//   State* s = fold.acquire(i, stop);   // waits for room; null once stopped
//   ... compute item i into *s ...
//   fold.release(i, [&](const State& done) { total.add(done); });
//
// After a stop, finish() folds the items computed past the first one never
// computed, still in item order.
#ifndef KCOS_SUPPORT_IN_ORDER_FOLD_H
#define KCOS_SUPPORT_IN_ORDER_FOLD_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kcos {

template <class State>
class InOrderFold {
 public:
  InOrderFold(std::size_t window, const State& empty) : slots_(window, empty), ready_(window, false) {}

  std::size_t window() const { return slots_.size(); }

  State* acquire(std::uint64_t i, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    // The item being folded next is always acquired without waiting, so
    // the oldest item in progress never waits and the fold always advances.
    // A stop is a flag a signal handler may set, so it is polled.
    while (i - next_ >= slots_.size()) {
      if (stop.load(std::memory_order_relaxed)) return nullptr;
      room_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return &slots_[i % slots_.size()];
  }

  template <class Fold>
  void release(std::uint64_t i, Fold fold) {
    const std::lock_guard lock(mutex_);
    ready_[i % slots_.size()] = true;
    bool advanced = false;
    while (ready_[next_ % slots_.size()]) {
      ready_[next_ % slots_.size()] = false;
      fold(slots_[next_ % slots_.size()]);
      ++next_;
      advanced = true;
    }
    if (advanced) room_.notify_all();
  }

  // Once every thread has returned.
  template <class Fold>
  void finish(Fold fold) {
    const std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      const std::size_t s = (next_ + k) % slots_.size();
      if (ready_[s]) fold(slots_[s]);
      ready_[s] = false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<State> slots_;
  std::vector<bool> ready_;
  std::uint64_t next_ = 0;  // the next item to fold
};

}  // namespace kcos

#endif
