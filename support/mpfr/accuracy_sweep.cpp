// SPDX-License-Identifier: MIT
#include "accuracy_sweep.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>

#include "fenv_flags.h"
#include "kcos.h"
#include "mpfr_reference.h"
#include "parallel_for.h"

namespace kcos::sweep {
namespace {

void keep_worse(Point& into, const Point& p) {
  if (p.error_ulps > into.error_ulps) into = p;
}

// Merges b into a; a comes from earlier chunks, so ties keep a's point.
void merge(Report& a, const Report& b) {
  a.samples += b.samples;
  a.correctly_rounded += b.correctly_rounded;
  keep_worse(a.worst, b.worst);
  for (std::size_t k = 0; k < kHistogramBuckets; ++k) a.histogram[k] += b.histogram[k];
  for (std::size_t k = 0; k < a.envelope.size(); ++k) keep_worse(a.envelope[k], b.envelope[k]);
}

Report run_chunk(const Options& o, std::uint64_t chunk) {
  Report r;
  r.envelope.resize(o.envelope_bins);
  const std::uint64_t first = chunk * kChunkSize;
  const std::uint64_t count = std::min(kChunkSize, o.samples - first);
  sample::ContractSampler sampler(o.region, chunk_seed(o.seed, chunk));
  const double pio4 = kPiOver4;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto [x, y] = sampler.next();
    const double got = kernel_in_mode(x, y, o.rounding);
    const ref::Measurement m = ref::measure(x, y, got, o.rounding);
    const Point p{x, y, got, m.error_ulps};
    ++r.samples;
    r.correctly_rounded += m.correctly_rounded;
    keep_worse(r.worst, p);
    const auto bucket = static_cast<std::size_t>(p.error_ulps * 10);
    ++r.histogram[std::min(bucket, kHistogramBuckets - 1)];
    if (o.envelope_bins != 0) {
      const double pos = (x + pio4) / (2 * pio4) * static_cast<double>(o.envelope_bins);
      const auto bin = std::min(static_cast<std::size_t>(std::max(pos, 0.0)), o.envelope_bins - 1);
      keep_worse(r.envelope[bin], p);
    }
  }
  return r;
}

}  // namespace

std::optional<Rounding> rounding_from_name(std::string_view name) {
  return value_named(kRoundingNames, name);
}

std::string_view rounding_name(Rounding mode) { return name_of(kRoundingNames, mode); }

const char* rounding_title(Rounding mode) {
  switch (mode) {
    case Rounding::upward: return "upward";
    case Rounding::downward: return "downward";
    case Rounding::toward_zero: return "toward zero";
    case Rounding::nearest: break;
  }
  return "to nearest";
}

constexpr int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

bool rounding_available(Rounding mode) {
  return flags::rounding_takes_effect(kModes[static_cast<int>(mode)]);
}

double kernel_in_mode(double x, double y, Rounding mode) {
  if (mode == Rounding::nearest) return __kernel_cos(x, y);  // the tool's own mode
  const int saved = std::fegetround();
  std::fesetround(kModes[static_cast<int>(mode)]);
  // An opaque call: the compiler can move no arithmetic of its own across it.
  const double r = __kernel_cos(x, y);
  std::fesetround(saved);
  return r;
}

std::uint64_t chunk_seed(std::uint64_t seed, std::uint64_t chunk) {
  // splitmix64 of (seed, chunk): well-spread, independent streams.
  std::uint64_t z = seed * 0x9E3779B97F4A7C15 + (chunk + 1) * 0xD1B54A32D192ED03;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

Report run(const Options& o) {
  const std::uint64_t chunks = (o.samples + kChunkSize - 1) / kChunkSize;
  std::vector<Report> results(chunks);
  std::atomic<std::uint64_t> done{0};
  parallel_for(chunks, o.threads, [&](std::uint64_t c) {
    results[c] = run_chunk(o, c);
    const std::uint64_t d = done.fetch_add(results[c].samples) + results[c].samples;
    if (o.progress) o.progress(d);
  });

  Report total;
  total.rounding = o.rounding;
  total.envelope.resize(o.envelope_bins);
  for (const Report& r : results) merge(total, r);
  return total;
}

}  // namespace kcos::sweep
