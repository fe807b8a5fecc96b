// SPDX-License-Identifier: MIT
// Concurrent calls: each thread gets its own results and sees only the
// flags its own calls raised.
#include <barrier>
#include <thread>
#include <vector>

#include "kcos.h"
#include "test_support.h"

namespace kcos::test {
namespace {

TEST(Threads, ResultsAndFlagsStayPerThread) {
  constexpr std::size_t kThreads = 8;
  constexpr int kCalls = 200'000;
  // Even threads call only with +-0 (no flag); odd ones with tiny non-zero
  // heads (inexact) and 0.5 (known bits).  All start together.
  std::barrier start(static_cast<std::ptrdiff_t>(kThreads));
  std::vector<int> flags(kThreads, -1);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      std::feclearexcept(FE_ALL_EXCEPT);
      start.arrive_and_wait();
      for (int i = 0; i < kCalls; ++i) {
        if (t % 2 == 0) {
          wrong[t] += bits(__kernel_cos((i & 1) ? -0.0 : 0.0, 1.0)) != 0x3FF0000000000000;
        } else {
          wrong[t] += bits(__kernel_cos(0x1p-60 * (i + 1), 0.0)) != 0x3FF0000000000000;
          wrong[t] += bits(__kernel_cos(0.5, 0.0)) != 0x3FEC1528065B7D50;
        }
      }
      flags[t] = std::fetestexcept(FE_ALL_EXCEPT);
    });
  }
  for (std::thread& th : pool) th.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(flags[t], t % 2 == 0 ? 0 : FE_INEXACT) << "thread " << t << ": " << flag_names(flags[t]);
  }
}

}  // namespace
}  // namespace kcos::test
