// SPDX-License-Identifier: MIT
// Speed of the library's software fma (__kcos_fma, what the kernel uses on
// CPUs without the instruction) against the C library's fma, on the same
// pre-generated triples, with the ratios from this run printed at the end.
// glibc's fma is the FMA instruction on a CPU that has it; run with
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable
// to compare with glibc's own software fma instead (scripts/bench.sh does
// both).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fma_hard_cases.h"
#include "ratio_reporter.h"
#include "soft_fma.h"

namespace kcos::bench {
namespace {

constexpr std::size_t kCount = 4096;

struct Triples {
  std::vector<double> a, b, c;
};

// The kernel's own fused steps: z in [2^-54, 0.62], Horner values and
// coefficients of its size, one step in six the z*r - x*y cancellation.
Triples kernel_steps() {
  sample::FmaCaseGenerator g(11);
  Triples t;
  for (std::size_t i = 0; i < kCount; ++i) {
    const sample::FmaCase k = g.next(sample::FmaKind::exact);  // a, b, c near 1
    const double z = std::fabs(k.a) * 0.3, p = k.b * 1e-3, c = k.c * 4e-2;
    if (i % 6 == 5) {
      t.a.push_back(z), t.b.push_back(z * p), t.c.push_back(-z * z * p * (1 + 0x1p-30));
    } else {
      t.a.push_back(z), t.b.push_back(p), t.c.push_back(c);
    }
  }
  return t;
}

// Every kind of hard case in turn (cancellation, subnormal, halfway, ...).
Triples hard_cases() {
  sample::FmaCaseGenerator g(12);
  Triples t;
  for (std::size_t i = 0; i < kCount; ++i) {
    const sample::FmaCase k = g.next(sample::kFmaKinds[i % std::size(sample::kFmaKinds)]);
    t.a.push_back(k.a), t.b.push_back(k.b), t.c.push_back(k.c);
  }
  return t;
}

using FmaFn = double (*)(double, double, double);
double ours(double a, double b, double c) { return __kcos_fma(a, b, c); }
double c_library(double a, double b, double c) { return std::fma(a, b, c); }

// Independent calls.
void throughput(benchmark::State& state, FmaFn f, const Triples* t) {
  std::vector<double> out(kCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) out[i] = f(t->a[i], t->b[i], t->c[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount));
}

// Dependent calls: each addend is c[i] + 0*previous result (on the kernel's
// steps only, whose results are finite: an infinite one would make every
// later addend NaN).
void latency(benchmark::State& state, FmaFn f, const Triples* t) {
  double prev = 0.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kCount; ++i) prev = f(t->a[i], t->b[i], t->c[i] + 0.0 * prev);
    benchmark::DoNotOptimize(prev);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount));
}

// Repeated, and the fastest repetition kept (the ratios use it).
void configure(benchmark::internal::Benchmark* b) { repeated(b, 5, 0.1); }

}  // namespace
}  // namespace kcos::bench

int main(int argc, char** argv) {
  using namespace kcos::bench;
  benchmark::Initialize(&argc, argv);
  static const Triples steps = kernel_steps(), hard = hard_cases();
  const std::pair<const char*, const Triples*> sets[] = {{"kernel_steps", &steps}, {"hard_cases", &hard}};
  const std::pair<const char*, FmaFn> fns[] = {{"__kcos_fma", ours}, {"libm_fma", c_library}};
  for (const auto& [set, triples] : sets) {
    for (const auto& [name, f] : fns) {
      configure(benchmark::RegisterBenchmark((std::string("throughput_") + set + "/" + name).c_str(),
                                             throughput, f, triples));
      if (triples == &steps) {
        configure(benchmark::RegisterBenchmark((std::string("latency_") + set + "/" + name).c_str(), latency,
                                               f, triples));
      }
    }
  }
  RatioReporter reporter(kCount);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios({
      {"throughput_kernel_steps/__kcos_fma", "throughput_kernel_steps/libm_fma"},
      {"latency_kernel_steps/__kcos_fma", "latency_kernel_steps/libm_fma"},
      {"throughput_hard_cases/__kcos_fma", "throughput_hard_cases/libm_fma"},
  });
  benchmark::Shutdown();
  return 0;
}
