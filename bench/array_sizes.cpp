// SPDX-License-Identifier: MIT
#include "array_sizes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "copy_loop.h"
#include "floor_loop.h"
#include "k_cos_array_builds.h"
#include "vector_peers.h"

namespace kcos::bench {
namespace {

constexpr int kFirstPower = 4, kLastPower = 26;
static_assert(std::size_t{1} << kLastPower == kLargestCurveSize);

// What every size uses (the first n elements of each), made once and
// touched throughout before any timing: the inputs, the floor loop's split
// terms and the output buffer.
struct CurveData {
  const Inputs& in = curve_inputs();
  Doubles qx = split_terms(in.x);
  Output out{in};
  CurveData() { std::fill(out.data(), out.data() + in.x.size(), 0.0); }
};

CurveData& curve_data() {
  static CurveData data;
  return data;
}

// Run by Google Benchmark before each repetition, outside the timing.
void prepare(const benchmark::State&) { curve_data(); }

void run(benchmark::State& state, BatchFn f, std::size_t n) {
  const Inputs& in = curve_data().in;
  double* out = curve_data().out.data();
  for (auto _ : state) {
    f(n, in.x.data(), in.y.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.counters["elements"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// The floor of the build the loader bound (none when it is the portable
// build), with the curve's split terms.
FloorFn bound_floor() {
  const std::string bound = kcos_detail::bound_array_build();
  for (const Floor& f : floors()) {
    if (f.build == bound) return f.one;
  }
  return nullptr;
}

void floor_with_split(std::size_t n, const double* x, const double* y, double* out) {
  static const FloorFn floor = bound_floor();
  floor(n, x, y, curve_data().qx.data(), out);
}

struct Peer {
  std::string name;
  BatchFn f;
};

// The plotted lines, in the table's column order.
std::vector<Peer> peers() {
  std::vector<Peer> p;
  for (const BatchPeer& c : batch_peers()) {
    if (c.on_curve) p.push_back({c.name, c.f});
  }
  if (bound_floor() != nullptr) p.push_back({floor_name(kcos_detail::bound_array_build()), floor_with_split});
  p.push_back({"copy_loop", copy_loop});
  return p;
}

}  // namespace

std::string curve_name(const std::string& peer, std::size_t n) {
  return std::string("curve/") + peer + "/" + std::to_string(n);
}

void register_array_sizes() {
  for (int k = kFirstPower; k <= kLastPower; ++k) {
    const std::size_t n = std::size_t{1} << k;
    for (const Peer& p : peers()) {
      repeated(benchmark::RegisterBenchmark(curve_name(p.name, n).c_str(), run, p.f, n), 10, 0.05)
          ->Setup(prepare);
    }
  }
}

void write_array_sizes_table(const RatioReporter& reporter, const char* path) {
  if (reporter.ns_per_element(curve_name(peers().front().name, std::size_t{1} << kFirstPower)) == 0) return;
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) {
    std::perror(path);
    return;
  }
  long last_level = 0;
  for (const auto& c : benchmark::CPUInfo::Get().caches) last_level = std::max<long>(last_level, c.size);
  std::fprintf(f, "# last-level cache: %ld bytes\nn", last_level);
  for (const Peer& p : peers()) std::fprintf(f, " %s", p.name.c_str());
  std::fprintf(f, "\n");
  for (int k = kFirstPower; k <= kLastPower; ++k) {
    const std::size_t n = std::size_t{1} << k;
    std::fprintf(f, "%zu", n);
    for (const Peer& p : peers()) std::fprintf(f, " %.4f", reporter.ns_per_element(curve_name(p.name, n)));
    std::fprintf(f, "\n");
  }
  std::fclose(f);
}

}  // namespace kcos::bench
