// SPDX-License-Identifier: MIT
// Runs body(i) for every i in [0, n) on up to `threads` threads (0: all
// cores), each taking the next index as it becomes free.
#ifndef KCOS_SUPPORT_PARALLEL_FOR_H
#define KCOS_SUPPORT_PARALLEL_FOR_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kcos {

inline unsigned thread_count(unsigned requested) {
  return requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
}

template <class F>
void parallel_for(std::uint64_t n, unsigned threads, F body) {
  std::atomic<std::uint64_t> next{0};
  auto worker = [&] {
    for (std::uint64_t i; (i = next.fetch_add(1)) < n;) body(i);
  };
  const std::uint64_t helpers = std::min<std::uint64_t>(thread_count(threads), std::max<std::uint64_t>(n, 1)) - 1;
  std::vector<std::thread> pool;
  for (std::uint64_t t = 0; t < helpers; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
}

}  // namespace kcos

#endif
