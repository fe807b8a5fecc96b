// SPDX-License-Identifier: MIT
#include "accuracy_sweep.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>

#include "available_cpus.h"
#include "fenv_flags.h"
#include "in_order_fold.h"
#include "kcos.h"
#include "mpfr_reference.h"
#include "parallel_for.h"

namespace kcos::sweep {
namespace {

// The running state of one chunk, and of the whole sweep.
struct Tally : Totals {
  // The table's size is fixed here; the folding add() indexes both tallies by the same positions,
  // so they must have been built with equal n.
  explicit Tally(std::size_t n) { bins.resize(n); }

  // Resets for the next chunk but keeps the size of bins, so a reused tally allocates nothing.
  void clear() {
    samples = correctly_rounded = 0;
    error_sum = 0;
    worst = Point{};
    histogram.fill(0);
    std::fill(bins.begin(), bins.end(), Bin{});
  }

  // Ties keep the earlier sample: strictly larger errors only.
  static void keep_worse(Point& into, const Point& p) {
    // An empty Point has error -1, so even a first sample with error 0 replaces it.
    if (p.error_ulps > into.error_ulps) into = p;
  }

  void add(const Point& p, bool correctly_rounded_here, Heads span) {
    ++samples;
    correctly_rounded += correctly_rounded_here;
    error_sum += p.error_ulps;
    keep_worse(worst, p);
    // NaN errors never occur (ulp_error gives +inf instead); +inf is >= 1.
    const double tenths = p.error_ulps * 10;
    // An error of 0.37 ulps gives 3.7 and goes to bucket 3; 1.0 gives 10, which is not below 10,
    // and goes to the last bucket. Comparing before the cast matters: converting +inf to an
    // integer is undefined.
    ++histogram[tenths < static_cast<double>(kHistogramBuckets - 1) ? static_cast<std::size_t>(tenths)
                                                                    : kHistogramBuckets - 1];
    if (!bins.empty()) {
      Bin& b = bins[bin_of(p.x, span, bins.size())];
      ++b.count;
      b.error_sum += p.error_ulps;
      keep_worse(b.worst, p);
    }
  }

  // Folds in the tally of a later chunk.
  void add(const Tally& later) {
    // Must be called in chunk order: floating-point addition depends on its order, and keep_worse
    // lets the earlier of two equal errors stand.
    samples += later.samples;
    correctly_rounded += later.correctly_rounded;
    error_sum += later.error_sum;
    keep_worse(worst, later.worst);
    for (std::size_t k = 0; k < kHistogramBuckets; ++k) histogram[k] += later.histogram[k];
    for (std::size_t k = 0; k < bins.size(); ++k) {
      bins[k].count += later.bins[k].count;
      bins[k].error_sum += later.bins[k].error_sum;
      keep_worse(bins[k].worst, later.bins[k].worst);
    }
  }
};

// Samples chunk c into t until done or stopped.
void run_chunk(const Options& o, const Plan& plan, Heads span, std::uint64_t c, Tally& t,
               const std::atomic<bool>& stop) {
  t.clear();
  const std::uint64_t count = c + 1 == plan.chunks ? plan.last_chunk : kChunkSize;
  sample::ContractSampler sampler(o.region, chunk_seed(o.seed, c));
  // A stop in mid-chunk leaves t.samples below count, and the tally still describes exactly the
  // samples evaluated. Relaxed order is enough, as the flag guards no other data.
  for (std::uint64_t i = 0; i < count && !stop.load(std::memory_order_relaxed); ++i) {
    const auto [x, y] = sampler.next();
    const double got = kernel_in_mode(x, y, o.rounding);
    // The rounding mode is already restored here, so o.rounding reaches the measurement only as an
    // argument.
    const ref::Measurement m = ref::measure(x, y, got, o.rounding);
    t.add(Point{x, y, got, m.error_ulps}, m.correctly_rounded, span);
  }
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

// Indexed by the value of Rounding, so the order must match the enumerators: nearest, upward,
// downward, toward_zero.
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
  const std::size_t bins = std::min(o.bins, kMaxBins);
  const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = o.stop != nullptr ? *o.stop : never;

  Tally total(bins);
  InOrderFold<Tally> fold(r.plan.window, Tally(bins));
  const auto fold_in = [&](const Tally& t) { total.add(t); };
  std::atomic<std::uint64_t> done{0};
  parallel_for(r.plan.chunks, r.plan.threads, stop, [&](unsigned, std::uint64_t c) {
    Tally* t = fold.acquire(c, stop);
    if (t == nullptr) return;
    run_chunk(o, r.plan, r.span, c, *t, stop);
    // Read before release, after which this worker no longer touches the tally.
    const std::uint64_t n = t->samples;
    fold.release(c, fold_in);
    // fetch_add returns the count before this chunk, hence the + n. Workers may report out of
    // order, so progress can see a smaller number after a larger one.
    const std::uint64_t d = done.fetch_add(n) + n;
    if (o.progress) o.progress(d);
  });
  fold.finish(fold_in);

  // Judged by the count, not the flag: a stop set after the last sample leaves the report
  // complete.
  r.partial = total.samples < o.samples;
  // Assigns the Totals base alone, keeping the rounding, plan, span and partial set above.
  static_cast<Totals&>(r) = std::move(total);
  return r;
}

}  // namespace kcos::sweep
