// SPDX-License-Identifier: MIT
// Runs body(worker, i) for every i in [0, n) on `threads` threads, each
// taking the next index as it becomes free; worker (0 .. threads-1) names
// the thread, so that each can keep state of its own.  Once `stop` is set,
// no index is handed out any more: the loop ends when the bodies running
// return.  A thread that cannot be started (a limit on processes, no
// memory) stops the loop the same way, and once the threads started are
// joined, std::system_error says which one failed and why.
#ifndef KCOS_SUPPORT_PARALLEL_FOR_H
#define KCOS_SUPPORT_PARALLEL_FOR_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kcos {

// The threads parallel_for starts for n indices: never more than there are
// indices, and at least one.
inline unsigned threads_for(std::uint64_t n, unsigned threads) {
  return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, n)));
}

template <class F>
void parallel_for(std::uint64_t n, unsigned threads, const std::atomic<bool>& stop, F body) {
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> abandoned{false};
  auto worker = [&](unsigned w) {
    while (!stop.load(std::memory_order_relaxed) && !abandoned.load(std::memory_order_relaxed)) {
      // Checked before the increment, so that the counter never wraps.
      std::uint64_t i = next.load(std::memory_order_relaxed);
      do {
        if (i >= n) return;
      } while (!next.compare_exchange_weak(i, i + 1, std::memory_order_relaxed));
      body(w, i);
    }
  };
  const unsigned count = threads_for(n, threads);
  std::vector<std::thread> pool;
  pool.reserve(count - 1);
  for (unsigned w = 1; w < count; ++w) {
    try {
      pool.emplace_back(worker, w);
    } catch (const std::system_error& e) {
      abandoned.store(true);
      for (std::thread& t : pool) t.join();
      throw std::system_error(e.code(), "cannot start thread " + std::to_string(w + 1) + " of " +
                                            std::to_string(count));
    }
  }
  worker(0);
  for (std::thread& t : pool) t.join();
}

}  // namespace kcos

#endif
