// SPDX-License-Identifier: MIT
#include "small_batches.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "k_cos_array_builds.h"
#include "kcos.h"
#include "vector_peers.h"

namespace kcos::bench {
namespace {

// Times the uniform inputs handled n at a time, through each batch line and as a loop of scalar
// calls, then prints how the two compare. Registration and printing both walk lines() and build
// their keys with name(), so the printer finds the times by making the same strings again. The
// benchmarks have to run between the two calls, with the reporter passed to the printer collecting
// their times.
constexpr std::size_t kLargest = 64;

std::string name(const std::string& what, std::size_t n) { return "small/" + what + "/" + std::to_string(n); }

struct Line {
  std::string name, target;
  BatchFn f;
};

// The exported symbol, then each other SIMD build this CPU runs.
std::vector<Line> lines() {
  const std::string bound = kcos_detail::bound_array_build();
  std::vector<Line> l = {{"__kernel_cos_array", target_of_build(bound) + ", bound", __kernel_cos_array}};
  for (const kcos_detail::ArrayBuild& b : kcos_detail::array_builds()) {
    // The bound build is already timed through the exported symbol, so it is not listed twice. The
    // portable build appears only when it is the bound one.
    if (b.runs_here && b.name != bound && std::string(b.name) != "portable") {
      l.push_back({build_peer_name(b.name), target_of_build(b.name), b.fn});
    }
  }
  return l;
}

void chunks(benchmark::State& state, BatchFn batch, std::size_t n) {
  const Inputs& in = inputs(sample::Region::uniform);
  Output buffer(in);
  double* out = buffer.data();
  // Only whole chunks are processed: of 4096 inputs, n = 3 covers 4095 and leaves the last one
  // out.
  const std::size_t end = kInputCount / n * n;
  for (auto _ : state) {
    for (std::size_t i = 0; i < end; i += n) {
      // A null batch selects the scalar calls, so both sides share the same chunking and buffers.
      if (batch != nullptr) {
        batch(n, in.x.data() + i, in.y.data() + i, out + i);
      } else {
        for (std::size_t j = i; j < i + n; ++j) out[j] = __kernel_cos(in.x[j], in.y[j]);
      }
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  // The count is end, not kInputCount, so the reporter divides by the elements really computed.
  state.counters["elements"] = static_cast<double>(end);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(end));
}

}  // namespace

void register_small_batches() {
  for (std::size_t n = 1; n <= kLargest; ++n) {
    for (const Line& l : lines()) {
      repeated(benchmark::RegisterBenchmark(name(l.name, n).c_str(), chunks, l.f, n), 10, 0.05);
    }
    repeated(benchmark::RegisterBenchmark(name("scalar_calls", n).c_str(), chunks, nullptr, n), 10, 0.05);
  }
}

void print_small_batches(const RatioReporter& reporter) {
  bool header = false;
  for (const Line& l : lines()) {
    std::size_t measured = 0, crossover = 0;
    std::string slower, ratios;
    for (std::size_t n = 1; n <= kLargest; ++n) {
      const double batch = reporter.ns_per_element(name(l.name, n));
      const double scalar = reporter.ns_per_element(name("scalar_calls", n));
      if (batch == 0 || scalar == 0) continue;
      ++measured;
      const double ratio = scalar / batch;
      char cell[32];
      std::snprintf(cell, sizeof cell, "  n=%-2zu %5.2fx%s", n, ratio, measured % 8 == 0 ? "\n" : "");
      ratios += cell;
      if (ratio < 1) {
        // A slower length discards the crossover found so far: if only n = 1, 2 and 5 are slower,
        // 3 is set first, 5 clears it and 6 is the result.
        crossover = 0;
        // Lengths below 4 are left out of this list but still reset the crossover.
        if (n >= 4) slower += " " + std::to_string(n);
      } else if (crossover == 0) {
        crossover = n;
      }
    }
    if (measured == 0) continue;
    if (!header) {
      std::printf("\nSmall batches: one batch call vs n scalar calls, how many times faster (>1 is faster):\n");
      header = true;
    }
    std::printf("%s [%s]:\n%s%s", l.name.c_str(), l.target.c_str(), ratios.c_str(), measured % 8 == 0 ? "" : "\n");
    // A crossover is claimed only with no gaps, since a length that was not measured could be a
    // slower one.
    if (measured == kLargest) {
      if (crossover != 0) {
        std::printf("  crossover: the batch call is faster for every n from %zu to %zu\n", crossover, kLargest);
      } else {
        // A ratio of at least 1 at the last length would have set crossover, so zero here means
        // that length was slower.
        std::printf("  crossover: the batch call is slower at n = %zu\n", kLargest);
      }
    } else {
      std::printf("  crossover: not found (%zu of the %zu lengths measured)\n", measured, kLargest);
    }
    std::printf("  measured n >= 4 where the batch call is slower:%s\n", slower.empty() ? " none" : slower.c_str());
  }
}

}  // namespace kcos::bench
