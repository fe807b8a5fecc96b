// SPDX-License-Identifier: MIT
// Speed of the kernel and its batch form against the peers a user would
// pick instead, on the same pre-generated reduced arguments, with ratios
// from the same run printed at the end.
#include <benchmark/benchmark.h>
#include <sleef.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "floor_loop.h"
#include "k_cos_eval.h"
#include "kcos.h"
#include "plain_kernel_cos.h"
#include "ratio_reporter.h"
#include "vector_peers.h"

namespace kcos::bench {
namespace {

using sample::Region;

double kernel(double x, double y) { return __kernel_cos(x, y); }
double plain(double x, double y) { return plain_kernel_cos(x, y); }
double libm_cos(double x, double) { return std::cos(x); }
double sleef_u10(double x, double) { return Sleef_cos_u10(x); }
double sleef_u35(double x, double) { return Sleef_cos_u35(x); }

using ScalarFn = double (*)(double, double);

// Independent calls: each result is stored, none feeds the next call.
void throughput(benchmark::State& state, ScalarFn f, Region region) {
  const Inputs& in = inputs(region);
  Output buffer(in);
  double* out = buffer.data();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInputCount; ++i) out[i] = f(in.x[i], in.y[i]);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputCount));
}

// Dependent calls: each head is x[i] + 0*previous result, so a call cannot
// start before the last one has finished.
void latency(benchmark::State& state, ScalarFn f, Region region) {
  const Inputs& in = inputs(region);
  double prev = 0.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInputCount; ++i) prev = f(in.x[i] + 0.0 * prev, in.y[i]);
    benchmark::DoNotOptimize(prev);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputCount));
}

using BatchFn = void (*)(std::size_t, const double*, const double*, double*);

void batch(benchmark::State& state, BatchFn f) {
  const Inputs& in = inputs(Region::uniform);
  Output buffer(in);
  double* out = buffer.data();
  for (auto _ : state) {
    f(kInputCount, in.x.data(), in.y.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputCount));
}

void scalar_loop(std::size_t n, const double* x, const double* y, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = __kernel_cos(x[i], y[i]);
}

void floor_with_split(benchmark::State& state) {
  const Inputs& in = inputs(Region::uniform);
  // The split term, computed before timing as the kernel chooses it.
  std::vector<double> qx(kInputCount);
  for (std::size_t i = 0; i < kInputCount; ++i) {
    qx[i] = split_term(abs_high_word(in.x[i]));
  }
  Output buffer(in);
  double* out = buffer.data();
  for (auto _ : state) {
    floor_loop(kInputCount, in.x.data(), in.y.data(), qx.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputCount));
}

template <void (*F)(std::size_t, const double*, double*)>
void vector_peer(std::size_t n, const double* x, const double*, double* out) {
  F(n, x, out);
}

// Every benchmark runs several times (interleaved with the others when run
// with --benchmark_enable_random_interleaving); the ratios use the fastest.
constexpr int kRepetitions = 10;

void configure(benchmark::internal::Benchmark* b) {
  b->Repetitions(kRepetitions)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->MinTime(0.1);
}

void register_all() {
  struct Peer { const char* name; ScalarFn f; };
  const Peer scalar_peers[] = {{"__kernel_cos", kernel},   {"plain_build", plain},
                               {"libm_cos", libm_cos},     {"Sleef_cos_u10", sleef_u10},
                               {"Sleef_cos_u35", sleef_u35}};
  for (const Peer& p : scalar_peers) {
    configure(benchmark::RegisterBenchmark((std::string("throughput/") + p.name).c_str(), throughput, p.f, Region::uniform));
    configure(benchmark::RegisterBenchmark((std::string("latency/") + p.name).c_str(), latency, p.f, Region::uniform));
  }
  for (const Region r : {Region::tiny, Region::narrow, Region::wide, Region::fixed}) {
    const std::string name(name_of(sample::kRegionNames, r));
    for (const Peer& p : {scalar_peers[0], scalar_peers[1]}) {
      configure(benchmark::RegisterBenchmark((std::string("throughput_") + name + "/" + p.name).c_str(),
                                             throughput, p.f, r));
      configure(benchmark::RegisterBenchmark((std::string("latency_") + name + "/" + p.name).c_str(),
                                             latency, p.f, r));
    }
  }
  configure(benchmark::RegisterBenchmark("batch/__kernel_cos_array", batch, __kernel_cos_array));
  configure(benchmark::RegisterBenchmark("batch/scalar_loop", batch, scalar_loop));
  configure(benchmark::RegisterBenchmark("batch/floor_loop", floor_with_split));
  if (avx2_available()) {
    configure(benchmark::RegisterBenchmark("batch/libmvec_ZGVdN4v_cos", batch, vector_peer<libmvec_cos_avx2>));
    configure(benchmark::RegisterBenchmark("batch/Sleef_cosd4_u10avx2", batch, vector_peer<sleef_cos_u10_avx2>));
    configure(benchmark::RegisterBenchmark("batch/Sleef_cosd4_u35avx2", batch, vector_peer<sleef_cos_u35_avx2>));
  }
}

}  // namespace
}  // namespace kcos::bench

int main(int argc, char** argv) {
  using namespace kcos::bench;
  benchmark::Initialize(&argc, argv);
  register_all();
  RatioReporter reporter(kInputCount);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios({
      {"throughput/__kernel_cos", "throughput/libm_cos"},
      {"latency/__kernel_cos", "latency/libm_cos"},
      {"throughput/__kernel_cos", "throughput/plain_build"},
      {"latency/__kernel_cos", "latency/plain_build"},
      {"throughput/__kernel_cos", "throughput/Sleef_cos_u10"},
      {"throughput/__kernel_cos", "throughput/Sleef_cos_u35"},
      {"latency/__kernel_cos", "latency/Sleef_cos_u10"},
      {"latency/__kernel_cos", "latency/Sleef_cos_u35"},
      {"batch/__kernel_cos_array", "batch/libmvec_ZGVdN4v_cos"},
      {"batch/__kernel_cos_array", "batch/Sleef_cosd4_u10avx2"},
      {"batch/__kernel_cos_array", "batch/Sleef_cosd4_u35avx2"},
      {"batch/__kernel_cos_array", "batch/scalar_loop"},
      {"batch/__kernel_cos_array", "batch/floor_loop"},
  });
  benchmark::Shutdown();
  return 0;
}
