// SPDX-License-Identifier: MIT
// Speed of the kernel and its batch form against the peers a user would
// pick instead, on the same pre-generated reduced arguments, with ratios
// from the same run printed at the end, the batch peers' largest errors
// beside them.  --kcos_curve_table=FILE also writes the ns per element of
// the batch peers over array sizes, for scripts/bench.sh's plot.
#include <benchmark/benchmark.h>
#include <sleef.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "array_sizes.h"
#include "bench_inputs.h"
#include "floor_loop.h"
#include "k_cos_array_builds.h"
#include "kcos.h"
#include "peer_errors.h"
#include "plain_kernel_cos.h"
#include "ratio_reporter.h"
#include "small_batches.h"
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

void floor_with_split(benchmark::State& state, FloorFn floor) {
  const Inputs& in = inputs(Region::uniform);
  const Doubles qx = split_terms(in.x);  // before timing
  Output buffer(in);
  double* out = buffer.data();
  for (auto _ : state) {
    floor(kInputCount, in.x.data(), in.y.data(), qx.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputCount));
}

// Every benchmark runs several times (interleaved with the others when run
// with --benchmark_enable_random_interleaving); the ratios use the fastest.
constexpr int kRepetitions = 10;

void configure(benchmark::internal::Benchmark* b) { repeated(b, kRepetitions, 0.1); }

std::string batch_name(const std::string& peer) { return "batch/" + peer; }

void register_all() {
  struct Peer { const char* name; ScalarFn f; };
  const Peer scalar_peers[] = {{"__kernel_cos", kernel},   {"plain_build", plain},
                               {"libm_cos", libm_cos},     {"Sleef_cos_u10", sleef_u10},
                               {"Sleef_cos_u35", sleef_u35}};
  for (const Peer& p : scalar_peers) {
    configure(benchmark::RegisterBenchmark((std::string("throughput/") + p.name).c_str(), throughput, p.f, Region::uniform));
    configure(benchmark::RegisterBenchmark((std::string("latency/") + p.name).c_str(), latency, p.f, Region::uniform));
  }
  // One set of inputs each: the tiny, narrow and fixed pieces, and qx from x between.
  const std::pair<const char*, Region> sets[] = {
      {"tiny", Region::tiny}, {"narrow", Region::narrow}, {"qx-from-x", Region::qx_from_x}, {"fixed", Region::fixed}};
  for (const auto& [name, r] : sets) {
    for (const Peer& p : {scalar_peers[0], scalar_peers[1]}) {
      configure(benchmark::RegisterBenchmark((std::string("throughput_") + name + "/" + p.name).c_str(),
                                             throughput, p.f, r));
      configure(benchmark::RegisterBenchmark((std::string("latency_") + name + "/" + p.name).c_str(),
                                             latency, p.f, r));
    }
  }
  for (const BatchPeer& p : batch_peers()) configure(benchmark::RegisterBenchmark(batch_name(p.name).c_str(), batch, p.f));
  configure(benchmark::RegisterBenchmark("batch/scalar_loop", batch, scalar_loop));
  for (const Floor& f : floors()) {
    configure(benchmark::RegisterBenchmark(batch_name(floor_name(f.build)).c_str(), floor_with_split, f.one));
    configure(benchmark::RegisterBenchmark(batch_name(floor_by_two_name(f.build)).c_str(), floor_with_split, f.by_two));
  }
  register_array_sizes();
  register_small_batches();
}

// Takes --kcos_curve_table=FILE out of the arguments.
const char* curve_table_path(int* argc, char** argv) {
  constexpr const char* kFlag = "--kcos_curve_table=";
  const char* path = nullptr;
  int kept = 0;
  for (int i = 0; i < *argc; ++i) {
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
      path = argv[i] + std::strlen(kFlag);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return path;
}

// The CPU, from /proc/cpuinfo where there is one: its model name, family
// and model.
std::string cpu_description() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (f == nullptr) return "unknown";
  std::map<std::string, std::string> fields;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const std::string l = line;
    if (l == "\n") break;  // the first CPU only
    const std::size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string key = l.substr(0, colon), value = l.substr(colon + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\n')) value.pop_back();
    fields[key] = value;
  }
  std::fclose(f);
  return fields["model name"] + " (family " + fields["cpu family"] + ", model " + fields["model"] + ")";
}

// The ratio lines: each of our SIMD builds against the floor loops of its
// own vector unit (with tails, as the floors take them) and, with y = NULL,
// against the peers of that unit (which take no tails); each SIMD build
// against the next one in the loader's order of preference; the exported
// symbol against scalar calls and against the build it is bound to; out of
// the caches, the bound build against memory speed, its floor and libmvec.
std::vector<std::pair<std::string, std::string>> batch_ratios() {
  std::vector<std::pair<std::string, std::string>> r;
  const std::vector<BatchPeer> peers = batch_peers();
  const std::string bound = kcos_detail::bound_array_build();
  std::vector<std::string> builds;
  for (const BatchPeer& ours : peers) {
    if (ours.build.empty() || !ours.takes_tails) continue;
    builds.push_back(ours.build);
    r.push_back({batch_name(ours.name), batch_name(floor_name(ours.build))});
    r.push_back({batch_name(ours.name), batch_name(floor_by_two_name(ours.build))});
    for (const BatchPeer& peer : peers) {
      if (peer.build.empty() && peer.name != "__kernel_cos_array" && peer.target == ours.target) {
        r.push_back({batch_name(heads_only_name(ours.build)), batch_name(peer.name)});
      }
    }
  }
  for (std::size_t k = 0; k + 1 < builds.size(); ++k) {
    r.push_back({batch_name(build_peer_name(builds[k])), batch_name(build_peer_name(builds[k + 1]))});
    r.push_back({batch_name(heads_only_name(builds[k])), batch_name(heads_only_name(builds[k + 1]))});
  }
  r.push_back({batch_name("__kernel_cos_array"), batch_name("scalar_loop")});
  r.push_back({batch_name("__kernel_cos_array"), batch_name(build_peer_name(bound))});
  const std::string ours = curve_name(build_peer_name(bound), kOutOfCacheSize);
  r.push_back({ours, curve_name("copy_loop", kOutOfCacheSize)});
  r.push_back({ours, curve_name(floor_name(bound), kOutOfCacheSize)});
  for (const BatchPeer& peer : peers) {
    if (peer.on_curve && peer.name.starts_with("libmvec")) r.push_back({ours, curve_name(peer.name, kOutOfCacheSize)});
  }
  return r;
}

}  // namespace
}  // namespace kcos::bench

int main(int argc, char** argv) {
  using namespace kcos::bench;
  const char* table = curve_table_path(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::map<std::string, double> errors;
  std::map<std::string, std::string> targets;
  for (const BatchPeer& p : batch_peers()) {
    errors[batch_name(p.name)] = largest_error_ulps(p.f, p.takes_tails);
    targets[batch_name(p.name)] = targets[curve_name(p.name, kOutOfCacheSize)] = p.target;
  }
  for (const Floor& f : floors()) {
    const std::string t = target_of_build(f.build);
    targets[batch_name(floor_name(f.build))] = targets[batch_name(floor_by_two_name(f.build))] = t;
    targets[curve_name(floor_name(f.build), kOutOfCacheSize)] = t;
  }
  targets["batch/scalar_loop"] = "scalar";
  targets[curve_name("copy_loop", kOutOfCacheSize)] = "the widest vectors (Highway's dispatch)";
  register_all();
  RatioReporter reporter(kInputCount);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nCPU: %s; __kernel_cos_array is bound to the %s build\n", cpu_description().c_str(),
              kcos_detail::bound_array_build());
  std::vector<std::pair<std::string, std::string>> ratios = {
      {"throughput/__kernel_cos", "throughput/libm_cos"},
      {"latency/__kernel_cos", "latency/libm_cos"},
      {"throughput/__kernel_cos", "throughput/plain_build"},
      {"latency/__kernel_cos", "latency/plain_build"},
      {"throughput/__kernel_cos", "throughput/Sleef_cos_u10"},
      {"throughput/__kernel_cos", "throughput/Sleef_cos_u35"},
      {"latency/__kernel_cos", "latency/Sleef_cos_u10"},
      {"latency/__kernel_cos", "latency/Sleef_cos_u35"},
  };
  for (const auto& r : batch_ratios()) ratios.push_back(r);
  reporter.print_ratios(ratios, errors, targets);
  print_small_batches(reporter);
  if (table != nullptr) write_array_sizes_table(reporter, table);
  benchmark::Shutdown();
  return 0;
}
