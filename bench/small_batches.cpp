// SPDX-License-Identifier: MIT
#include "small_batches.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_inputs.h"
#include "kcos.h"

namespace kcos::bench {
namespace {

constexpr std::size_t kLargest = 64;

std::string name(const char* what, std::size_t n) {
  return std::string("small/") + what + "/" + std::to_string(n);
}

template <bool kBatch>
void chunks(benchmark::State& state, std::size_t n) {
  const Inputs& in = inputs(sample::Region::uniform);
  Output buffer(in);
  double* out = buffer.data();
  const std::size_t end = kInputCount / n * n;
  for (auto _ : state) {
    for (std::size_t i = 0; i < end; i += n) {
      if (kBatch) {
        __kernel_cos_array(n, in.x.data() + i, in.y.data() + i, out + i);
      } else {
        for (std::size_t j = i; j < i + n; ++j) out[j] = __kernel_cos(in.x[j], in.y[j]);
      }
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.counters["elements"] = static_cast<double>(end);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(end));
}

}  // namespace

void register_small_batches() {
  for (std::size_t n = 1; n <= kLargest; ++n) {
    repeated(benchmark::RegisterBenchmark(name("__kernel_cos_array", n).c_str(), chunks<true>, n), 10, 0.05);
    repeated(benchmark::RegisterBenchmark(name("scalar_calls", n).c_str(), chunks<false>, n), 10, 0.05);
  }
}

void print_small_batches(const RatioReporter& reporter) {
  std::printf("\nSmall batches: one batch call vs n scalar calls, how many times faster (>1 is faster):\n");
  std::size_t crossover = 0;
  std::string slower;
  for (std::size_t n = 1; n <= kLargest; ++n) {
    const double batch = reporter.ns_per_element(name("__kernel_cos_array", n));
    const double scalar = reporter.ns_per_element(name("scalar_calls", n));
    if (batch == 0 || scalar == 0) continue;
    const double ratio = scalar / batch;
    std::printf("  n=%-2zu %5.2fx%s", n, ratio, n % 8 == 0 ? "\n" : "");
    if (ratio < 1) {
      crossover = 0;
      if (n >= 4) slower += " " + std::to_string(n);
    } else if (crossover == 0) {
      crossover = n;
    }
  }
  if (crossover != 0) {
    std::printf("  crossover: the batch call is faster for every n from %zu to %zu\n", crossover, kLargest);
  } else {
    std::printf("  crossover: none up to %zu\n", kLargest);
  }
  std::printf("  n >= 4 where the batch call is slower:%s\n", slower.empty() ? " none" : slower.c_str());
}

}  // namespace kcos::bench
