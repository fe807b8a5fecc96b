// SPDX-License-Identifier: MIT
// The pointer dispatch of targets without ifuncs (dispatch.h), run here
// with a chooser of its own: the first calls, from many threads at once,
// run the chooser and give the chosen function's results; the pointer then
// holds the choice, so later calls go straight to it.  Under
// ThreadSanitizer this also proves the first call free of data races.
#include <atomic>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "test_support.h"

namespace kcos::test {
namespace {

std::atomic<int> choices{0};

int twice(int v) { return 2 * v; }

using IntFn = int(int);
IntFn* choose_twice() {
  choices.fetch_add(1, std::memory_order_relaxed);
  return &twice;
}

using Slot = kcos_detail::ChosenOnFirstCall<&choose_twice, int(int)>;

int dispatched(int v) { return Slot::slot.load(std::memory_order_relaxed)(v); }

TEST(PointerDispatch, FirstCallsFromManyThreadsChooseAndThenCallTheChoice) {
  ASSERT_EQ(Slot::slot.load(), &Slot::first_call) << "the pointer starts at the first-call stub";
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (int i = 0; i < 1000; ++i) {
        if (dispatched(t * 1000 + i) != 2 * (t * 1000 + i)) wrong.fetch_add(1);
      }
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Slot::slot.load(), &twice) << "the choice is stored";
  const int after_first_calls = choices.load();
  EXPECT_GE(after_first_calls, 1);
  EXPECT_LE(after_first_calls, kThreads) << "only racing first calls choose";
  EXPECT_EQ(dispatched(21), 42);
  EXPECT_EQ(choices.load(), after_first_calls) << "later calls do not choose again";
}

}  // namespace
}  // namespace kcos::test
