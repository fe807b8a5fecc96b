// SPDX-License-Identifier: MIT
#include "accuracy_sweep.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "available_cpus.h"
#include "in_order_fold.h"
#include "mpfr_reference.h"
#include "parallel_for.h"

namespace kcos::sweep {
namespace {

// The running state of one chunk, and of the whole sweep.
struct Tally : Totals {
  Tally(std::size_t n, std::size_t log_n) {
    bins.resize(n);
    log_bins.resize(log_n);
  }

  void clear() {
    samples = correctly_rounded = 0;
    error_sum = 0;
    worst = Point{};
    histogram.fill(0);
    std::fill(bins.begin(), bins.end(), Bin{});
    std::fill(log_bins.begin(), log_bins.end(), Bin{});
  }

  // Ties keep the earlier sample: strictly larger errors only.
  static void keep_worse(Point& into, const Point& p) {
    // An empty Point has error -1, so even a first sample with error 0 replaces it.
    if (p.error_ulps > into.error_ulps) into = p;
  }

  void add(const Point& p, bool correctly_rounded_here, Heads span, Heads log_span) {
    ++samples;
    correctly_rounded += correctly_rounded_here;
    error_sum += p.error_ulps;
    keep_worse(worst, p);
    // NaN errors never occur (ulp_error gives +inf instead); +inf is >= 1.
    const double tenths = p.error_ulps * 10;
    ++histogram[tenths < static_cast<double>(kHistogramBuckets - 1) ? static_cast<std::size_t>(tenths)
                                                                    : kHistogramBuckets - 1];
    if (!bins.empty()) add_to(bins[bin_of(p.x, span, bins.size())], p);
    if (!log_bins.empty()) add_to(log_bins[log_bin_of(p.x, log_span, log_bins.size())], p);
  }

  static void add_to(Bin& b, const Point& p) {
    ++b.count;
    b.error_sum += p.error_ulps;
    keep_worse(b.worst, p);
  }
  static void fold(std::vector<Bin>& into, const std::vector<Bin>& later) {
    for (std::size_t k = 0; k < into.size(); ++k) {
      into[k].count += later[k].count;
      into[k].error_sum += later[k].error_sum;
      keep_worse(into[k].worst, later[k].worst);
    }
  }

  // Folds in the tally of a later chunk.
  void add(const Tally& later) {
    samples += later.samples;
    correctly_rounded += later.correctly_rounded;
    error_sum += later.error_sum;
    keep_worse(worst, later.worst);
    for (std::size_t k = 0; k < kHistogramBuckets; ++k) histogram[k] += later.histogram[k];
    fold(bins, later.bins);
    fold(log_bins, later.log_bins);
  }
};

// Samples chunk c into t until done or stopped.
void run_chunk(const Options& o, const Plan& plan, Heads span, Heads log_span, std::uint64_t c, Tally& t,
               const std::atomic<bool>& stop) {
  t.clear();
  const std::uint64_t count = c + 1 == plan.chunks ? plan.last_chunk : kChunkSize;
  sample::ContractSampler sampler(o.region, chunk_seed(o.seed, c));
  for (std::uint64_t i = 0; i < count && !stop.load(std::memory_order_relaxed); ++i) {
    const auto [x, y] = sampler.next();
    const double got = kernel_in_mode(x, y, o.rounding);
    const ref::Measurement m = ref::measure(x, y, got, o.rounding);
    t.add(Point{x, y, got, m.error_ulps}, m.correctly_rounded, span, log_span);
  }
}

}  // namespace


// Arithmetic wraps modulo 2^64. With chunk + 1, seed 0 and chunk 0 do not give z = 0, which the
// mixing steps would leave at 0.
std::uint64_t chunk_seed(std::uint64_t seed, std::uint64_t chunk) {
  // splitmix64 of (seed, chunk): well-spread, independent streams.
  std::uint64_t z = seed * 0x9E3779B97F4A7C15 + (chunk + 1) * 0xD1B54A32D192ED03;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

std::size_t bin_of(double x, Heads span, std::size_t n) {
  const double width = span.hi - span.lo;
  // Over heads 0 to 0.8 with n = 4, |x| = 0.3 gives 1.5, bin 1. A span of zero width would divide
  // by zero, so it puts everything in bin 0.
  const double at = width > 0 ? (std::fabs(x) - span.lo) / width * static_cast<double>(n) : 0.0;
  // A NaN position too (none is drawn) lands in bin 0.
  if (!(at > 0)) return 0;
  // |x| = span.hi gives n itself and belongs to the last bin. n must not be 0, or n - 1 wraps.
  return at < static_cast<double>(n) ? static_cast<std::size_t>(at) : n - 1;
}

// The products of a bit pattern's offset and a bin count: 128 bits.
__extension__ using Wide = unsigned __int128;

std::size_t log_bin_of(double x, Heads span, std::size_t n) {
  const std::uint64_t lo = std::bit_cast<std::uint64_t>(span.lo), hi = std::bit_cast<std::uint64_t>(span.hi);
  const std::uint64_t b = std::bit_cast<std::uint64_t>(std::fabs(x));
  // At or below span.lo the first bin; at or above span.hi the last (a NaN too: none is drawn).
  if (b <= lo || hi <= lo) return 0;
  if (b >= hi) return n - 1;
  return static_cast<std::size_t>(static_cast<Wide>(b - lo) * n / (hi - lo));
}

std::uint64_t log_bin_start(Heads span, std::size_t n, std::size_t k) {
  const std::uint64_t lo = std::bit_cast<std::uint64_t>(span.lo), hi = std::bit_cast<std::uint64_t>(span.hi);
  // The first pattern b with (b - lo) * n / (hi - lo) >= k.
  return lo + static_cast<std::uint64_t>((static_cast<Wide>(hi - lo) * k + n - 1) / n);
}

Plan plan_of(const Options& o) {
  Plan p;
  p.samples = o.samples;
  // No sum that could wrap: 2^64 - 1 samples are 2^50 chunks.
  p.chunks = o.samples / kChunkSize + (o.samples % kChunkSize != 0);
  // For 1,000,000 samples, 61 full chunks hold 999,424, so there are 62 chunks and the last has
  // 576. An exact multiple ends in a full chunk.
  p.last_chunk = o.samples % kChunkSize != 0 ? o.samples % kChunkSize : kChunkSize;
  p.threads = threads_for(p.chunks, o.threads != 0 ? o.threads : cpus::available_cpus());
  p.window = 2 * std::size_t{p.threads};
  return p;
}

Report run(const Options& o) {
  Report r;
  r.rounding = o.rounding;
  r.plan = plan_of(o);
  r.span = sample::magnitudes_of(o.region);
  r.log_span = {std::max(r.span.lo, kLogTableFrom), r.span.hi};
  const std::size_t bins = std::min(o.bins, kMaxBins), log_bins = std::min(o.log_bins, kMaxBins);
  const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = o.stop != nullptr ? *o.stop : never;

  Tally total(bins, log_bins);
  InOrderFold<Tally> fold(r.plan.window, Tally(bins, log_bins));
  const auto fold_in = [&](const Tally& t) { total.add(t); };
  std::atomic<std::uint64_t> done{0};
  parallel_for(r.plan.chunks, r.plan.threads, stop, [&](unsigned, std::uint64_t c) {
    Tally* t = fold.acquire(c, stop);
    if (t == nullptr) return;
    run_chunk(o, r.plan, r.span, r.log_span, c, *t, stop);
    const std::uint64_t n = t->samples;
    fold.release(c, fold_in);
    const std::uint64_t d = done.fetch_add(n) + n;
    if (o.progress) o.progress(d);
  });
  fold.finish(fold_in);

  r.partial = total.samples < o.samples;
  static_cast<Totals&>(r) = std::move(total);
  return r;
}

}  // namespace kcos::sweep
