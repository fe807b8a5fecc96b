#include "worst_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <random>

#include "contract_sampler.h"
#include "kcos.h"
#include "mpfr_reference.h"
#include "parallel_for.h"

namespace kcos::tool {
namespace {

using sweep::Point;

constexpr std::size_t kScanKeep = 256;   // heads carried from scan to refine
constexpr std::size_t kTailHeads = 32;   // heads given the dense tail grid
constexpr std::uint64_t kScanPiece = 4096;

Point evaluate_pair(double x, double y) {
  const double r = __kernel_cos(x, y);
  return {x, y, r, ref::ulp_error(x, y, r)};
}

// The better of the two extreme tails for head x.
Point best_extreme_tail(double x) {
  const double h = sample::half_ulp(x);
  const Point a = evaluate_pair(x, h), b = evaluate_pair(x, -h);
  return b.error_ulps > a.error_ulps ? b : a;
}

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

double head_offset(double x, std::int64_t ulps) {
  const auto bits = std::bit_cast<std::int64_t>(std::abs(x));
  const auto limit = static_cast<std::int64_t>(sample::kPiOver4Bits);
  const std::int64_t moved = std::clamp<std::int64_t>(bits + ulps, 0, limit);
  const double m = std::bit_cast<double>(moved);
  return std::signbit(x) ? -m : m;
}

}  // namespace

WorstResult search_worst(const WorstOptions& o) {
  std::atomic<std::uint64_t> done{0};
  const auto count = [&](std::uint64_t n) {
    const std::uint64_t d = done.fetch_add(n) + n;
    if (o.progress) o.progress(d);
  };

  // 1. Scan: 40% of the budget, two evaluations per head.
  const std::uint64_t scan_heads = std::max<std::uint64_t>(o.budget * 2 / 10, kScanKeep);
  const std::uint64_t pieces = (scan_heads + kScanPiece - 1) / kScanPiece;
  std::vector<std::vector<Point>> scanned(pieces);
  parallel_for(pieces, o.threads, [&](std::uint64_t p) {
    sample::ContractSampler sampler(sample::Region::all, sweep::chunk_seed(o.seed, p));
    const std::uint64_t n = std::min(kScanPiece, scan_heads - p * kScanPiece);
    std::vector<Point>& mine = scanned[p];
    for (std::uint64_t i = 0; i < n; ++i) mine.push_back(best_extreme_tail(sampler.next().x));
    keep_worst(mine, kScanKeep);
    count(2 * n);
  });
  std::vector<Point> candidates;
  for (const auto& v : scanned) candidates.insert(candidates.end(), v.begin(), v.end());
  keep_worst(candidates, kScanKeep);

  // 2. Refine: 45% of the budget, shared evenly by the candidates.
  const std::uint64_t per_candidate = std::max<std::uint64_t>(o.budget * 45 / 100 / candidates.size() / 2, 50);
  parallel_for(candidates.size(), o.threads, [&](std::uint64_t c) {
    std::mt19937_64 rng(sweep::chunk_seed(o.seed ^ 0x5EED5EED5EED5EEDu, c));
    Point best = candidates[c];
    constexpr int kTopRadiusLog2 = 24;
    const std::uint64_t steps_per_radius = std::max<std::uint64_t>(per_candidate / (kTopRadiusLog2 + 1), 1);
    for (int k = kTopRadiusLog2; k >= 0; --k) {
      const auto radius = std::int64_t{1} << k;
      for (std::uint64_t s = 0; s < steps_per_radius; ++s) {
        const auto span = static_cast<std::uint64_t>(2 * radius + 1);
        const std::int64_t off = static_cast<std::int64_t>(rng() % span) - radius;
        const Point p = best_extreme_tail(head_offset(best.x, off));
        if (worse(p, best)) best = p;
      }
    }
    candidates[c] = best;
    count(2 * steps_per_radius * (kTopRadiusLog2 + 1));
  });
  keep_worst(candidates, candidates.size());

  // 3. Tails: 15% of the budget on a grid of tails for the best heads.
  const std::size_t heads = std::min(kTailHeads, candidates.size());
  const std::uint64_t grid = std::max<std::uint64_t>(o.budget * 15 / 100 / heads, 16);
  parallel_for(heads, o.threads, [&](std::uint64_t c) {
    Point best = candidates[c];
    const double h = sample::half_ulp(best.x);
    for (std::uint64_t g = 0; g <= grid; ++g) {
      const double y = h * (2.0 * static_cast<double>(g) / static_cast<double>(grid) - 1.0);
      const Point p = evaluate_pair(best.x, y);
      if (worse(p, best)) best = p;
    }
    candidates[c] = best;
    count(grid + 1);
  });
  keep_worst(candidates, o.show);
  return {candidates, done.load()};
}

}  // namespace kcos::tool
