// SPDX-License-Identifier: MIT
// Sweeps and searches stream: what they allocate does not depend on how
// many samples or evaluations they are given, only on their threads and
// their table.  This program counts every allocation made through
// operator new (so it is a program of its own), and compares a run with
// its ten-times-longer twin: the same calls, the same bytes.  The plans
// of the longest runs are checked against hand-derived figures, and a
// stopped sweep reports exactly what it evaluated.
#include <atomic>
#include <cstdlib>
#include <new>

#include "accuracy_sweep.h"
#include "test_support.h"
#include "measure/worst_search.h"

namespace {

std::atomic<std::uint64_t> allocations{0}, allocated_bytes{0};

void* counted(std::size_t n) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(n, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}

void* counted_or_throw(std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form that a sanitizer would otherwise supply on its own, so that
// each pointer is freed by the family that made it.  g++ inlines these into
// callers and then takes the free() of what operator new returned for a
// mismatch: it is this new's own malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) { return counted_or_throw(n); }
void* operator new[](std::size_t n) { return counted_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kcos::test {
namespace {

struct Allocations {
  std::uint64_t calls, bytes;
  bool operator==(const Allocations&) const = default;
};

template <class F>
Allocations allocations_of(F run) {
  const std::uint64_t calls = allocations.load(), bytes = allocated_bytes.load();
  run();
  return {allocations.load() - calls, allocated_bytes.load() - bytes};
}

TEST(Streaming, SweepAllocatesTheSameWhateverItsLength) {
  sweep::Options o;
  o.threads = 3;  // every run has more chunks than threads: all 3 start
  o.bins = 100;
  std::atomic<std::uint64_t> seen{0};
  o.progress = [&seen](std::uint64_t done) { seen.store(done); };
  const auto of = [&](std::uint64_t samples) {
    o.samples = samples;
    return allocations_of([&] { EXPECT_EQ(sweep::run(o).samples, samples); });
  };
  const Allocations shorter = of(4 * sweep::kChunkSize), longer = of(40 * sweep::kChunkSize + 123);
  EXPECT_EQ(shorter, longer) << "calls " << shorter.calls << " vs " << longer.calls << ", bytes "
                             << shorter.bytes << " vs " << longer.bytes;
  EXPECT_GT(shorter.calls, 0u);  // the count does see the sweep's own
}

TEST(Streaming, WorstSearchAllocatesTheSameWhateverItsBudget) {
  tool::WorstOptions o;
  o.threads = 2;
  o.pieces = {Piece::fixed};
  const auto of = [&](std::uint64_t budget) {
    o.budget = budget;
    return allocations_of([&] { EXPECT_EQ(tool::search_worst(o).evaluations, budget); });
  };
  // Both with at least two pieces in each stage, so both start 2 threads.
  const Allocations shorter = of(90'000), longer = of(900'000);
  EXPECT_EQ(shorter, longer) << "calls " << shorter.calls << " vs " << longer.calls << ", bytes "
                             << shorter.bytes << " vs " << longer.bytes;
}

// 2^64 - 1 samples are 2^50 chunks of 2^14, the last one of 2^14 - 1:
// planned, not run.
TEST(Streaming, PlanOfTheLargestSweep) {
  sweep::Options o;
  o.samples = UINT64_MAX;
  o.threads = 3;
  const sweep::Plan p = sweep::plan_of(o);
  EXPECT_EQ(p.samples, UINT64_MAX);
  EXPECT_EQ(p.chunks, std::uint64_t{1} << 50);
  EXPECT_EQ(p.last_chunk, (std::uint64_t{1} << 14) - 1);
  EXPECT_EQ(p.threads, 3u);
  EXPECT_EQ(p.window, 6u);
  o.samples = 1;
  EXPECT_EQ(sweep::plan_of(o).threads, 1u);  // one chunk: one thread
  EXPECT_EQ(sweep::plan_of(o).last_chunk, 1u);
  o.samples = std::uint64_t{1} << 20;
  EXPECT_EQ(sweep::plan_of(o).chunks, 64u);
  EXPECT_EQ(sweep::plan_of(o).last_chunk, std::uint64_t{1} << 14);
}

// 2^64 - 1 evaluations over the five pieces: 3689348814741910323 each
// (2^64 - 1 = 5 * 3689348814741910323), each cut into a ceiling half
// over the piece and the rest over its four worst bins.
TEST(Streaming, PlanOfTheLargestSearch) {
  tool::WorstOptions o;
  o.budget = UINT64_MAX;
  o.threads = 2;
  const tool::WorstPlan p = tool::plan_worst(o);
  ASSERT_EQ(p.pieces.size(), 5u);
  EXPECT_EQ(p.threads, 2u);
  for (const tool::PiecePlan& b : p.pieces) {
    EXPECT_EQ(b.budget, 3689348814741910323u);
    EXPECT_EQ(b.whole.budget, 1844674407370955162u);
    EXPECT_EQ(b.focus.budget, 1844674407370955161u);
    // 1844674407370955162 / 20000 = 92233720368547.7581: one more chunk.
    EXPECT_EQ(b.whole.chunks, 92233720368548u);
    // Four shares of 461168601842738790 (the first one 461168601842738791),
    // each 23058430092136.9395.. chunks: 23058430092137 each.
    EXPECT_EQ(b.focus.chunks, 4 * 23058430092137u);
  }
  o.budget = 7;  // 2, 2, 1, 1, 1
  const tool::WorstPlan small = tool::plan_worst(o);
  const std::uint64_t shares[] = {2, 2, 1, 1, 1};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(small.pieces[k].budget, shares[k]) << k;
}

// Stopped from its own progress report, a sweep's report covers exactly
// the samples it evaluated: every count adds up to them.
TEST(Streaming, StoppedSweepReportsWhatItEvaluated) {
  sweep::Options o;
  o.samples = 1'000 * sweep::kChunkSize;
  o.threads = 3;
  o.bins = 50;
  std::atomic<bool> stop{false};
  o.stop = &stop;
  o.progress = [&stop](std::uint64_t done) {
    if (done >= 6 * sweep::kChunkSize) stop.store(true);
  };
  const sweep::Report r = sweep::run(o);
  EXPECT_TRUE(r.partial);
  EXPECT_GE(r.samples, 6 * sweep::kChunkSize);
  EXPECT_LT(r.samples, o.samples);
  std::uint64_t histogram = 0, bins = 0;
  for (const std::uint64_t n : r.histogram) histogram += n;
  for (const sweep::Bin& b : r.bins) bins += b.count;
  EXPECT_EQ(histogram, r.samples);
  EXPECT_EQ(bins, r.samples);
  EXPECT_GE(r.worst.error_ulps, 0.0);

  stop.store(true);  // stopped before it starts
  const sweep::Report none = sweep::run(o);
  EXPECT_EQ(none.samples, 0u);
  EXPECT_TRUE(none.partial);
}

}  // namespace
}  // namespace kcos::test
