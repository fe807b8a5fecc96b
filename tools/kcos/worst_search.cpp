// SPDX-License-Identifier: MIT
#include "worst_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <random>

#include "contract_sampler.h"
#include "k_cos_branches.h"
#include "k_cos_coefficients.h"
#include "mpfr_reference.h"
#include "parallel_for.h"

namespace kcos::tool {
namespace {

using sweep::Point;
using sweep::Rounding;

constexpr std::uint64_t kPieceBudget = 20'000;  // MPFR evaluations per piece
constexpr std::size_t kBins = 64;               // of each branch's heads, by value
constexpr std::size_t kFocusBins = 4;           // searched again in the second half
constexpr int kDraws = 16;                      // heads drawn per head measured
constexpr std::size_t kKeep = 16;               // best heads kept per piece
constexpr int kMaxSteps = 8;                    // result steps followed per head

bool worse(const Point& a, const Point& b) {
  if (a.error_ulps != b.error_ulps) return a.error_ulps > b.error_ulps;
  return std::bit_cast<std::uint64_t>(a.x) < std::bit_cast<std::uint64_t>(b.x);  // stable ties
}

// Keeps the n worst points, worst first, one per head.
void keep_worst(std::vector<Point>& v, std::size_t n) {
  std::sort(v.begin(), v.end(), worse);
  v.erase(std::unique(v.begin(), v.end(), [](const Point& a, const Point& b) { return a.x == b.x; }),
          v.end());
  if (v.size() > n) v.resize(n);
}

// Tails as integers in the order of their values, so that bisection on
// the integers is bisection on the tails.
std::int64_t tail_key(double y) {
  const auto magnitude = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(std::fabs(y)));
  return std::signbit(y) ? -magnitude : magnitude;
}

double tail_from_key(std::int64_t k) {
  const double m = std::bit_cast<double>(static_cast<std::uint64_t>(k < 0 ? -k : k));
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

struct Piece {
  std::vector<Point> best;               // kKeep worst heads
  std::array<Point, kBins> bins{};       // worst point per bin of the branch
  std::uint64_t evaluations = 0;
};

struct Range {
  double lo, hi;  // heads searched
  Heads branch;   // for the bins
};

// Measures heads from range r until `budget` MPFR evaluations are spent.
Piece search_piece(const Range& r, std::uint64_t budget, std::uint64_t seed, Rounding mode,
                   bool score) {
  Piece out;
  std::mt19937_64 rng(seed);
  while (out.evaluations < budget) {
    double x = head_between(rng, r.lo, r.hi);
    if (score) {
      double s = head_score(x, mode);
      for (int d = 1; d < kDraws; ++d) {
        const double c = head_between(rng, r.lo, r.hi);
        const double cs = head_score(c, mode);
        if (cs > s) {
          x = c;
          s = cs;
        }
      }
    }
    const Point p = worst_tail(x, mode, out.evaluations);
    out.best.push_back(p);
    if (out.best.size() >= 4 * kKeep) keep_worst(out.best, kKeep);
    const double span = r.branch.hi - r.branch.lo;
    const double at = span > 0 ? (x - r.branch.lo) / span * static_cast<double>(kBins) : 0.0;
    Point& bin = out.bins[std::min(static_cast<std::size_t>(std::max(at, 0.0)), kBins - 1)];
    if (p.error_ulps > bin.error_ulps) bin = p;
  }
  keep_worst(out.best, kKeep);
  return out;
}

// Runs `budget` evaluations over the ranges in fixed pieces; returns them
// in piece order.
std::vector<Piece> search_ranges(const std::vector<Range>& ranges, std::uint64_t budget,
                                 std::uint64_t seed, const WorstOptions& o, bool score,
                                 std::atomic<std::uint64_t>& done) {
  struct Job {
    std::size_t range;
    std::uint64_t budget;
  };
  std::vector<Job> jobs;
  const std::uint64_t per_range = std::max<std::uint64_t>(budget / ranges.size(), 1);
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    for (std::uint64_t left = per_range; left > 0;) {
      const std::uint64_t b = std::min(kPieceBudget, left);
      jobs.push_back({k, b});
      left -= b;
    }
  }
  std::vector<Piece> pieces(jobs.size());
  parallel_for(jobs.size(), o.threads, [&](std::uint64_t j) {
    pieces[j] = search_piece(ranges[jobs[j].range], jobs[j].budget, sweep::chunk_seed(seed, j),
                             o.rounding, score);
    const std::uint64_t d = done.fetch_add(pieces[j].evaluations) + pieces[j].evaluations;
    if (o.progress) o.progress(d);
  });
  return pieces;
}

// Half the budget over the whole branch, half over its four worst bins.
std::vector<Point> search_branch(Branch b, std::uint64_t budget, const WorstOptions& o,
                                 std::atomic<std::uint64_t>& done) {
  const Heads h = heads_of(b);
  const bool score = b != Branch::tiny;  // where the result is always 1
  const std::uint64_t seed = o.seed * 0x100 + static_cast<std::uint64_t>(b) * 2;
  std::vector<Point> found;
  std::array<Point, kBins> bins{};
  for (const Piece& p : search_ranges({{h.lo, h.hi, h}}, budget / 2, seed, o, score, done)) {
    found.insert(found.end(), p.best.begin(), p.best.end());
    for (std::size_t k = 0; k < kBins; ++k)
      if (p.bins[k].error_ulps > bins[k].error_ulps) bins[k] = p.bins[k];
  }
  std::array<std::size_t, kBins> order{};
  for (std::size_t k = 0; k < kBins; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t c) { return bins[a].error_ulps > bins[c].error_ulps; });
  std::vector<Range> focus;
  const double width = (h.hi - h.lo) / static_cast<double>(kBins);
  for (std::size_t k = 0; k < kFocusBins; ++k) {
    const double lo = h.lo + width * static_cast<double>(order[k]);
    focus.push_back({lo, std::min(lo + width, h.hi), h});
  }
  for (const Piece& p : search_ranges(focus, budget - budget / 2, seed + 1, o, score, done))
    found.insert(found.end(), p.best.begin(), p.best.end());
  keep_worst(found, std::max(o.show, kKeep));
  return found;
}

}  // namespace

Point worst_tail(double x, Rounding mode, std::uint64_t& evaluations) {
  const double h = sample::half_ulp(x);
  const auto result = [&](std::int64_t k) { return sweep::kernel_in_mode(x, tail_from_key(k), mode); };
  const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  const std::int64_t first = tail_key(-h), last = tail_key(h);
  // The two extreme tails, then the two sides of each step edge.
  std::vector<std::int64_t> tails = {first, last};
  std::int64_t at = first;
  double step = result(first);
  const double final_step = result(last);
  for (int n = 0; n < kMaxSteps && !same(step, final_step); ++n) {
    std::int64_t lo = at, hi = last;  // result(lo) is step, result(hi) is below it
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      (same(result(mid), step) ? lo : hi) = mid;
    }
    tails.push_back(lo);
    tails.push_back(hi);
    at = hi;
    step = result(hi);
  }
  Point worst;
  for (const std::int64_t k : tails) {
    const double y = tail_from_key(k);
    const double r = result(k);
    const Point p{x, y, r, ref::ulp_error(x, y, r)};
    ++evaluations;
    if (p.error_ulps > worst.error_ulps) worst = p;
  }
  return worst;
}

WorstResult search_worst(const WorstOptions& o) {
  std::atomic<std::uint64_t> done{0};
  WorstResult out;
  std::vector<Branch> branches;
  if (o.branch) {
    branches.push_back(*o.branch);
  } else {
    for (const auto& [name, b] : kBranchNames) branches.push_back(b);
  }
  const std::uint64_t each = std::max<std::uint64_t>(o.budget / branches.size(), 2);
  for (const Branch b : branches) {
    const std::vector<Point> found = search_branch(b, each, o, done);
    if (!found.empty()) out.branches.push_back({b, found.front()});
    out.best.insert(out.best.end(), found.begin(), found.end());
  }
  keep_worst(out.best, o.show);
  out.evaluations = done.load();
  return out;
}

}  // namespace kcos::tool
