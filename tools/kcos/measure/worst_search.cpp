// SPDX-License-Identifier: MIT
#include "measure/worst_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <random>

#include "available_cpus.h"
#include "binary64.h"
#include "contract_sampler.h"
#include "k_cos_branches.h"
#include "k_cos_coefficients.h"
#include "mpfr_reference.h"
#include "parallel_for.h"

namespace kcos::tool {
namespace {

using sweep::Point;

constexpr std::uint64_t kChunkBudget = 20'000;  // MPFR evaluations per chunk
constexpr std::size_t kBins = 64;               // of each piece's heads, by value
constexpr std::size_t kFocusBins = 4;           // searched again in the second half
constexpr int kDraws = 16;                      // heads drawn per head measured
constexpr std::size_t kKeep = 16;               // best heads kept at least
constexpr int kMaxSteps = 8;                    // result steps followed per head
constexpr std::uint64_t kProgressStep = 256;    // evaluations between progress reports

using binary64::bits;

// The total order of the search's points, worst first: by error, then by
// the bits of x and of y, so that every merge picks the same points.
bool worse(const Point& a, const Point& b) {
  if (a.error_ulps != b.error_ulps) return a.error_ulps > b.error_ulps;
  if (bits(a.x) != bits(b.x)) return bits(a.x) < bits(b.x);
  return bits(a.y) < bits(b.y);
}

// The n worst points seen, one per head, worst first.  Keeping them is
// associative and commutative: any merge order gives the same points.
class WorstPoints {
 public:
  explicit WorstPoints(std::size_t n) : n_(n) { points_.reserve(n + 1); }

  void add(const Point& p) {
    if (p.error_ulps < 0) return;
    const auto same_head = std::find_if(points_.begin(), points_.end(),
                                        [&](const Point& q) { return bits(q.x) == bits(p.x); });
    if (same_head != points_.end()) {
      if (!worse(p, *same_head)) return;
      points_.erase(same_head);
    } else if (points_.size() == n_ && !worse(p, points_.back())) {
      return;
    }
    points_.insert(std::upper_bound(points_.begin(), points_.end(), p, worse), p);
    if (points_.size() > n_) points_.pop_back();
  }
  void add(const WorstPoints& other) {
    for (const Point& p : other.points_) add(p);
  }
  const std::vector<Point>& points() const { return points_; }
  std::size_t capacity() const { return n_; }

 private:
  std::size_t n_;
  std::vector<Point> points_;
};

// Tails as integers in the order of their values, so that bisection on
// the integers is bisection on the tails.
std::int64_t tail_key(double y) {
  const auto magnitude = static_cast<std::int64_t>(bits(std::fabs(y)));
  return std::signbit(y) ? -magnitude : magnitude;
}

double tail_from_key(std::int64_t k) {
  const double m = binary64::from_bits(static_cast<std::uint64_t>(k < 0 ? -k : k));
  return k < 0 ? -m : m;
}

// f rounded in `mode`, from its rounding to nearest f and the sign of the
// residual e (exact value - f).
double rounded_in(Rounding mode, double f, double e) {
  switch (mode) {
    case Rounding::upward: return e > 0 ? std::nextafter(f, INFINITY) : f;
    case Rounding::downward: return e < 0 ? std::nextafter(f, -INFINITY) : f;
    case Rounding::toward_zero: return (f > 0 && e < 0) || (f < 0 && e > 0) ? std::nextafter(f, 0.0) : f;
    case Rounding::nearest: break;
  }
  return f;
}

// What no tail changes: the rounding errors of z = x*x, of p (the last
// Horner step) and of r = p*z as they reach the result,
// -(1/2 - G) dz + z dr + z^2 dp with G about 2 C1 z + 3 C2 z^2.  The
// kernel's operations are redone here to nearest, with fused
// multiply-adds, and rounded in `mode` from the sign of their residuals.
// The larger, the worse: to nearest in magnitude (the tails and the final
// roundings then decide the sign); upward the error is largest above
// cos(x + y), downward and toward zero below it.
double head_score(double x, Rounding mode) {
  const double zn = x * x;
  const double ez = std::fma(x, x, -zn);  // x*x - zn, exactly
  const double z = rounded_in(mode, zn, ez);
  const double dz = (z - zn) - ez;  // z - x*x
  // Each Horner step is near its constant, so C - f is exact and
  // fma(z, p, C - f) has the sign of the residual.
  double p = C6;
  double dp = 0;  // of the last step
  for (const double c : {C5, C4, C3, C2, C1}) {
    const double f = std::fma(z, p, c);
    const double e = std::fma(z, p, c - f);
    p = rounded_in(mode, f, e);
    dp = (p - f) - e;
  }
  const double rn = p * z;
  const double er = std::fma(p, z, -rn);  // p*z - rn, exactly
  const double dr = (rounded_in(mode, rn, er) - rn) - er;
  const double g = z * (2 * C1 + 3 * C2 * z);
  const double s = -(0.5 - g) * dz + z * dr + z * z * dp;
  switch (mode) {
    case Rounding::nearest: return std::fabs(s);
    case Rounding::upward: return s;
    case Rounding::downward:
    case Rounding::toward_zero: break;
  }
  return -s;
}

// Uniform in [lo, hi] by value.
double head_between(std::mt19937_64& rng, double lo, double hi) {
  const double u = static_cast<double>(rng() >> 11) * 0x1p-53;
  return std::min(lo + (hi - lo) * u, hi);
}

struct Range {
  double lo, hi;  // heads searched
};

// What one thread has found in a stage of a piece.
struct Found {
  WorstPoints best;
  std::array<Point, kBins> bins{};  // the worst point per bin of the piece
  explicit Found(std::size_t keep) : best(keep) {}
  void add(const Found& other) {
    best.add(other.best);
    for (std::size_t k = 0; k < kBins; ++k)
      if (worse(other.bins[k], bins[k])) bins[k] = other.bins[k];
  }
};

// The shared parts of a stage's run.
struct Stage {
  const WorstOptions& options;
  const std::atomic<bool>& stop;
  std::atomic<std::uint64_t>& done;
  Heads piece;
  bool score;  // choose heads by their score
};

// Measures heads from range r until `budget` MPFR evaluations are spent,
// or the search is stopped.
void search_chunk(const Stage& s, const Range& r, std::uint64_t budget, std::uint64_t seed, Found& out) {
  std::mt19937_64 rng(seed);
  std::uint64_t spent = 0, reported = 0;
  while (spent < budget && !s.stop.load(std::memory_order_relaxed)) {
    double x = head_between(rng, r.lo, r.hi);
    if (s.score) {
      double best = head_score(x, s.options.rounding);
      for (int d = 1; d < kDraws; ++d) {
        const double c = head_between(rng, r.lo, r.hi);
        const double cs = head_score(c, s.options.rounding);
        if (cs > best) {
          x = c;
          best = cs;
        }
      }
    }
    const Point p = worst_tail(x, s.options.rounding, spent, budget - spent);
    out.best.add(p);
    Point& bin = out.bins[sweep::bin_of(x, s.piece, kBins)];
    if (worse(p, bin)) bin = p;
    if (spent - reported >= kProgressStep || spent == budget) {
      const std::uint64_t d = s.done.fetch_add(spent - reported) + (spent - reported);
      reported = spent;
      if (s.options.progress) s.options.progress(d);
    }
  }
  s.done.fetch_add(spent - reported);
}

// `budget` shared among n parts as evenly as can be: part k's share.
std::uint64_t share(std::uint64_t budget, std::uint64_t n, std::uint64_t k) {
  return budget / n + (k < budget % n);
}

std::uint64_t chunks_of(std::uint64_t budget) {
  return budget / kChunkBudget + (budget % kChunkBudget != 0);
}

// The chunks of `budget` spent over `ranges` ranges: each range's share
// cut into chunks of kChunkBudget, the last one smaller.
std::uint64_t chunks_over(std::uint64_t budget, std::size_t ranges) {
  std::uint64_t n = 0;
  for (std::size_t k = 0; k < ranges; ++k) n += chunks_of(share(budget, ranges, k));
  return n;
}

// Spends `budget` over the ranges in its chunks, merging what the threads
// found into `into`.
void search_ranges(const Stage& s, const std::vector<Range>& ranges, std::uint64_t budget,
                   std::uint64_t seed, unsigned threads, Found& into) {
  const std::uint64_t chunks = chunks_over(budget, ranges.size());
  // One per thread, each made with its full capacity.
  std::vector<Found> found;
  found.reserve(threads_for(chunks, threads));
  for (unsigned t = 0; t < threads_for(chunks, threads); ++t) found.emplace_back(into.best.capacity());
  parallel_for(chunks, threads, s.stop, [&](unsigned worker, std::uint64_t j) {
    // Piece j: the range it falls in, and its share of that range's.
    std::uint64_t chunk = j;
    std::size_t k = 0;
    for (; k + 1 < ranges.size(); ++k) {
      const std::uint64_t n = chunks_of(share(budget, ranges.size(), k));
      if (chunk < n) break;
      chunk -= n;
    }
    const std::uint64_t range_budget = share(budget, ranges.size(), k);
    const std::uint64_t chunk_budget =
        std::min(kChunkBudget, range_budget - chunk * kChunkBudget);
    search_chunk(s, ranges[k], chunk_budget, sweep::chunk_seed(seed, j), found[worker]);
  });
  for (const Found& f : found) into.add(f);
}

// Half the budget over the whole piece, half over its four worst bins.
std::vector<Point> search_piece(const PiecePlan& b, const WorstOptions& o, unsigned threads,
                                 const std::atomic<bool>& stop, std::atomic<std::uint64_t>& done) {
  const Heads h = heads_of(b.piece);
  const Stage s{o, stop, done, h, b.piece != Piece::tiny};  // tiny: the result is always 1
  const std::uint64_t seed = o.seed * 0x100 + static_cast<std::uint64_t>(b.piece) * 2;
  const std::size_t keep = std::max(o.show, kKeep);
  Found whole(keep);
  search_ranges(s, {{h.lo, h.hi}}, b.whole.budget, seed, threads, whole);

  std::array<std::size_t, kBins> order{};
  for (std::size_t k = 0; k < kBins; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t c) {
    return whole.bins[a].error_ulps > whole.bins[c].error_ulps;
  });
  std::vector<Range> focus;
  const double width = (h.hi - h.lo) / static_cast<double>(kBins);
  for (std::size_t k = 0; k < kFocusBins; ++k) {
    const double lo = h.lo + width * static_cast<double>(order[k]);
    focus.push_back({lo, std::min(lo + width, h.hi)});
  }
  Found all(keep);
  all.best.add(whole.best);
  if (b.focus.budget > 0) search_ranges(s, focus, b.focus.budget, seed + 1, threads, all);
  return all.best.points();
}

std::vector<Piece> pieces_of(const WorstOptions& o) {
  if (!o.pieces.empty()) return o.pieces;
  std::vector<Piece> all;
  for (const auto& [name, b] : kPieceNames) all.push_back(b);
  return all;
}

}  // namespace

Point worst_tail(double x, Rounding mode, std::uint64_t& evaluations, std::uint64_t limit) {
  const double h = sample::half_ulp(x);
  const auto result = [&](std::int64_t k) { return kernel_in_mode(x, tail_from_key(k), mode); };
  const auto same = [](double a, double b) { return bits(a) == bits(b); };
  const std::int64_t first = tail_key(-h), last = tail_key(h);
  // The two extreme tails, then the two sides of each step edge.
  std::array<std::int64_t, 2 + 2 * kMaxSteps> tails{first, last};
  std::size_t n = 2;
  std::int64_t at = first;
  double step = result(first);
  const double final_step = result(last);
  for (int s = 0; s < kMaxSteps && !same(step, final_step) && n < limit; ++s) {
    std::int64_t lo = at, hi = last;  // result(lo) is step, result(hi) is below it
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      (same(result(mid), step) ? lo : hi) = mid;
    }
    tails[n++] = lo;
    tails[n++] = hi;
    at = hi;
    step = result(hi);
  }
  Point worst;
  for (std::size_t k = 0; k < n && k < limit; ++k) {
    const double y = tail_from_key(tails[k]);
    const double r = result(tails[k]);
    const Point p{x, y, r, ref::ulp_error(x, y, r)};
    ++evaluations;
    if (p.error_ulps > worst.error_ulps) worst = p;
  }
  return worst;
}

WorstPlan plan_worst(const WorstOptions& o) {
  WorstPlan plan;
  const std::vector<Piece> pieces = pieces_of(o);
  std::uint64_t most_chunks = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    PiecePlan b;
    b.piece = pieces[k];
    b.budget = share(o.budget, pieces.size(), k);
    b.whole.budget = b.budget - b.budget / 2;
    b.focus.budget = b.budget / 2;
    b.whole.chunks = chunks_over(b.whole.budget, 1);
    b.focus.chunks = chunks_over(b.focus.budget, kFocusBins);
    most_chunks = std::max({most_chunks, b.whole.chunks, b.focus.chunks});
    plan.pieces.push_back(b);
  }
  plan.threads = threads_for(most_chunks, o.threads != 0 ? o.threads : cpus::available_cpus());
  return plan;
}

WorstResult search_worst(const WorstOptions& o) {
  const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = o.stop != nullptr ? *o.stop : never;
  std::atomic<std::uint64_t> done{0};
  WorstResult out;
  out.plan = plan_worst(o);
  WorstPoints best(o.show);
  for (const PiecePlan& b : out.plan.pieces) {
    const std::uint64_t before = done.load();
    if (b.budget > 0 && !stop.load()) {
      const std::vector<Point> found = search_piece(b, o, out.plan.threads, stop, done);
      if (!found.empty()) out.pieces.push_back({b.piece, found.front()});
      for (const Point& p : found) best.add(p);
    }
    out.searched.push_back({b.piece, b.budget, done.load() - before});
  }
  out.best = best.points();
  out.evaluations = done.load();
  out.partial = out.evaluations < o.budget;
  return out;
}

}  // namespace kcos::tool
