// SPDX-License-Identifier: MIT
// The batch form against the scalar kernel: the same bits for every input,
// length and alignment, aliasing and a null tail, in every rounding mode,
// and exactly the union of the scalar calls' flags (under flush-to-zero and
// denormals-are-zero, the documented rule).  Every build compiled into the
// library that this CPU can run is checked on its own, not only the one
// the loader binds; a build this CPU cannot run is reported, by name, as
// built but not run.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#  include <cpuid.h>
#  include <xmmintrin.h>
#elif defined(__aarch64__) && defined(__linux__)
#  include <sys/auxv.h>
#  include <sys/prctl.h>
#endif

#include "contract_sampler.h"
#include "k_cos_array_builds.h"
#include "k_cos_array_streaming.h"
#include "k_cos_variants.h"
#include "kcos.h"
#include "rounding_modes.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using sample::ContractSampler;
using sample::Region;

struct Build {
  const char* name;
  kcos_cos_array_fn* fn;
  bool simd;  // tests the bits of tiny heads (the DAZ rule)
};

// The exported symbol, then every build this CPU runs.
std::vector<Build> runnable_builds() {
  const std::string bound = kcos_detail::bound_array_build();
  std::vector<Build> b = {{"exported", &__kernel_cos_array, bound != "portable"}};
  for (const kcos_detail::ArrayBuild& a : kcos_detail::array_builds()) {
    if (a.runs_here) b.push_back({a.name, a.fn, std::string(a.name) != "portable"});
  }
  return b;
}

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class KernelCosArray : public ::testing::TestWithParam<Build> {
 protected:
  void batch(std::size_t n, const double* x, const double* y, double* out) const { GetParam().fn(n, x, y, out); }
};

// A build this CPU cannot run is tested nowhere else: this says so, one
// line per build (and the test is reported as skipped, not passed).
TEST(KernelCosArrayBuilds, EveryBuildRunsHereOrIsReported) {
  std::string not_run;
  for (const kcos_detail::ArrayBuild& b : kcos_detail::array_builds()) {
    if (!b.runs_here) {
      not_run += std::string("the ") + b.name + " build was built but not run: it needs " +
                 kcos_detail::features_text(b.features) + ", and this CPU lacks some of them\n";
    }
  }
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// Random inputs of a mixed kind: arbitrary bit patterns, or pairs from a
// region of the contract.
std::vector<double> mixed_values(std::size_t n, std::uint64_t seed, std::vector<double>* tails) {
  std::mt19937_64 rng(seed);
  ContractSampler sampler(Region::all, seed);
  const Region regions[] = {Region::tiny, Region::narrow, Region::qx_from_x, Region::fixed};
  std::vector<ContractSampler> per_region;
  for (const Region r : regions) per_region.emplace_back(r, seed + 1);
  std::vector<double> x(n);
  tails->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t pick = rng() % 8;
    sample::Pair p{};
    if (pick < 2) {
      p = {from_bits(rng()), from_bits(rng())};
    } else if (pick < 6) {
      p = per_region[static_cast<std::size_t>(pick - 2)].next();
    } else {
      p = sampler.next();
    }
    x[i] = p.x;
    (*tails)[i] = p.y;
  }
  return x;
}

void expect_matches_scalar(const double* x, const double* y, const double* out, std::size_t n,
                           const char* what) {
  for (std::size_t i = 0; i < n; ++i) {
    const double want = __kernel_cos(x[i], y != nullptr ? y[i] : 0.0);
    ASSERT_TRUE(same_bits(want, out[i]))
        << what << ", element " << i << " of " << n << ": x = " << describe(x[i]);
  }
}

TEST_P(KernelCosArray, MatchesScalarOnLargeMixedBatches) {
  std::vector<double> y;
  const std::vector<double> x = mixed_values(1 << 20, 1, &y);
  std::vector<double> out(x.size());
  batch(x.size(), x.data(), y.data(), out.data());
  expect_matches_scalar(x.data(), y.data(), out.data(), x.size(), "mixed");
}

// Every n to 70 (with 2048-bit SVE vectors, 32 lanes: a partial vector, a
// vector and a partial one, a pair and a partial one), from each of the
// eight doubles of a 64-byte line.
TEST_P(KernelCosArray, MatchesScalarForEveryLengthAndAlignment) {
  std::vector<double> y;
  const std::vector<double> x = mixed_values(80, 2, &y);
  std::vector<double> out(80);
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t n = 0; n <= 70; ++n) {
      std::fill(out.begin(), out.end(), -7.0);
      batch(n, x.data() + start, y.data() + start, out.data() + start);
      expect_matches_scalar(x.data() + start, y.data() + start, out.data() + start, n, "length");
      // Nothing outside [start, start + n) is written.
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (i < start || i >= start + n) {
          ASSERT_EQ(out[i], -7.0) << "wrote element " << i << ", n = " << n;
        }
      }
    }
  }
}

TEST_P(KernelCosArray, NullTailMeansZeroTails) {
  std::vector<double> y;
  const std::vector<double> x = mixed_values(1000, 3, &y);
  std::vector<double> out(x.size());
  for (const std::size_t n : {0ul, 1ul, 7ul, 1000ul}) {
    batch(n, x.data(), nullptr, out.data());
    expect_matches_scalar(x.data(), nullptr, out.data(), n, "null tail");
  }
}

TEST_P(KernelCosArray, OutputMayAliasEitherInput) {
  std::vector<double> y;
  const std::vector<double> x = mixed_values(1003, 4, &y);
  std::vector<double> want(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) want[i] = __kernel_cos(x[i], y[i]);
  std::vector<double> in_place = x;
  batch(in_place.size(), in_place.data(), y.data(), in_place.data());
  std::vector<double> over_tail = y;
  batch(x.size(), x.data(), over_tail.data(), over_tail.data());
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_TRUE(same_bits(want[i], in_place[i])) << "out == x, element " << i;
    ASSERT_TRUE(same_bits(want[i], over_tail[i])) << "out == y, element " << i;
  }
}

// The x86 SIMD builds, and the exported symbol when bound to one, treat
// large arrays apart (k_cos_array_streaming.h); elsewhere the threshold
// changes nothing.
std::vector<Build> streaming_builds() {
  std::vector<Build> b;
#if defined(__x86_64__)
  for (const Build& r : runnable_builds()) {
    const std::string name = r.name;
    const std::string bound = name == "exported" ? kcos_detail::bound_array_build() : name;
    if (bound != "portable") b.push_back(r);
  }
#endif
  return b;
}

class KernelCosArrayStreaming : public KernelCosArray {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelCosArrayStreaming);

// Those builds store large arrays with non-temporal stores when out
// overlaps neither input, from an element aligned to a vector on, and
// with plain stores otherwise: in place below and above the threshold,
// and apart above it with out at every alignment, with and without tails.
TEST_P(KernelCosArrayStreaming, InPlaceAndApartOnBothSidesOfTheThreshold) {
  for (const std::size_t n : {kcos::kStreamingStoresFrom - 3, kcos::kStreamingStoresFrom + 5}) {
    std::vector<double> y;
    const std::vector<double> x = mixed_values(n, 6, &y);
    std::vector<double> want(n), want_zero_tails(n);
    for (std::size_t i = 0; i < n; ++i) {
      want[i] = __kernel_cos(x[i], y[i]);
      want_zero_tails[i] = __kernel_cos(x[i], 0.0);
    }
    const auto expect_all = [&](const std::vector<double>& expected, const double* got, const char* what) {
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(same_bits(expected[i], got[i])) << what << ", n = " << n << ", element " << i;
      }
    };
    std::vector<double> in_place = x;
    batch(n, in_place.data(), y.data(), in_place.data());
    expect_all(want, in_place.data(), "out == x");
    std::vector<double> over_tail = y;
    batch(n, x.data(), over_tail.data(), over_tail.data());
    expect_all(want, over_tail.data(), "out == y");
    if (n < kcos::kStreamingStoresFrom) continue;
    // Apart, at each position in a 64-byte vector and once with a null
    // tail, with a sentinel on either side: nothing outside out is written.
    std::vector<double> apart(n + 16);
    for (std::size_t position = 0; position <= 8; ++position) {
      std::size_t offset = 1;
      while ((reinterpret_cast<std::uintptr_t>(apart.data() + offset) / sizeof(double)) % 8 != position % 8) ++offset;
      const bool tails = position < 8;
      std::fill(apart.begin(), apart.end(), -7.0);
      batch(n, x.data(), tails ? y.data() : nullptr, apart.data() + offset);
      expect_all(tails ? want : want_zero_tails, apart.data() + offset, tails ? "apart" : "apart, null tail");
      ASSERT_EQ(apart[offset - 1], -7.0) << "wrote before out, offset " << offset;
      ASSERT_EQ(apart[offset + n], -7.0) << "wrote past n, offset " << offset;
    }
  }
}

int scalar_union(const std::vector<double>& x, const std::vector<double>& y, std::size_t n) {
  int all = 0;
  for (std::size_t i = 0; i < n; ++i) all |= flags_raised_by([&] { (void)__kernel_cos(x[i], y[i]); });
  return all;
}

int batch_flags(kcos_cos_array_fn* batch, const std::vector<double>& x, const std::vector<double>& y,
                std::size_t n) {
  std::vector<double> out(n + 1);
  return flags_raised_by([&] { batch(n, x.data(), y.data(), out.data()); });
}

TEST_P(KernelCosArray, FlagsAreTheUnionOfTheScalarCalls) {
  const double snan = from_bits(kSignallingNaN), qnan = from_bits(kQuietNaN);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { const char* what; std::vector<double> x, y; int expected; };
  const std::vector<Case> cases = {
      {"all zeros", std::vector<double>(37, 0.0), std::vector<double>(37, 0.0), 0},
      {"zeros with NaN and infinite tails", {0.0, -0.0, 0.0, -0.0, 0.0}, {qnan, snan, inf, -inf, 1e300}, 0},
      {"one subnormal among zeros", {0.0, 0.0, 0.0, 0x1p-1074, 0.0, 0.0, -0.0}, std::vector<double>(7, 0.0), FE_INEXACT},
      {"one tiny among wide", {0.5, 0.6, 0.7, 0x1p-40, 0.75, 0.78}, std::vector<double>(6, 0.0), FE_INEXACT},
      {"subnormal with a signalling tail", {0x1p-1060}, {snan}, FE_INEXACT},
      {"signalling NaN head among zeros", {0.0, 0.0, snan, 0.0, 0.0}, std::vector<double>(5, 0.0), FE_INVALID},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(scalar_union(c.x, c.y, c.x.size()), c.expected) << c.what;  // the reference itself
    const int got = batch_flags(GetParam().fn, c.x, c.y, c.x.size());
    EXPECT_EQ(got, c.expected) << c.what << ": " << flag_names(got);
  }
  // Random special mixes, every length to 40.
  std::mt19937_64 rng(5);
  const double specials[] = {0.0, -0.0, 0x1p-1074, 0x1p-30, 0.1, 0.5, 0.785, snan, qnan, inf, 1e300, 0x1p-1022};
  for (int round = 0; round < 400; ++round) {
    const auto n = static_cast<std::size_t>(rng() % 41);
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = specials[rng() % std::size(specials)];
      y[i] = (rng() % 3 == 0) ? specials[rng() % std::size(specials)] : 0.0;
    }
    const int want = scalar_union(x, y, n);
    ASSERT_EQ(batch_flags(GetParam().fn, x, y, n), want) << "round " << round << ", n = " << n << ": " << flag_names(want);
  }
}

// Elements beyond n are never read into the arithmetic: signalling NaNs
// and tiny heads just past the end raise nothing, for every n to 70.
TEST_P(KernelCosArray, NothingBeyondTheLengthRaises) {
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<double> x(n, 0.0), y(n, 0.0);
    for (std::size_t i = 0; i < 40; ++i) {
      x.push_back(i % 2 == 0 ? from_bits(kSignallingNaN) : 0x1p-40);
      y.push_back(i % 3 == 0 ? from_bits(kSignallingNaN) : 0.0);
    }
    std::vector<double> out(x.size());
    const int got = flags_raised_by([&] { batch(n, x.data(), y.data(), out.data()); });
    ASSERT_EQ(got, 0) << "n = " << n << ": " << flag_names(got);
  }
}

// In each rounding mode this target can set, the bits and the flags of the
// scalar calls in that mode: mixed inputs at every length to 70, and
// random mixes of special values.
TEST_P(KernelCosArray, EveryRoundingModeGivesTheScalarCallsBitsAndFlags) {
  constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  std::vector<double> y;
  const std::vector<double> x = mixed_values(2000, 7, &y);
  const double snan = from_bits(kSignallingNaN), inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0, -0.0, 0x1p-1074, 0x1p-30, 0x1p-27, 0.1, 0.29999, 0.5, 0.785, snan, inf, 0x1p-1022};
  std::mt19937_64 rng(8);
  int modes = 0;
  for (const auto& [name, mode] : kRoundingNames) {
    if (!rounding_available(mode)) continue;
    ++modes;
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(fe_rounding(mode)), 0) << name;
    std::vector<double> out(x.size());
    batch(x.size(), x.data(), y.data(), out.data());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double want = __kernel_cos(x[i], y[i]);
      if (!same_bits(want, out[i])) {
        std::fesetround(saved);
        FAIL() << name << ", element " << i << ": " << same_bits(want, out[i]).message();
      }
    }
    for (std::size_t n = 0; n <= 70; ++n) {
      std::vector<double> sx(n), sy(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Either sign, by the bit (an arithmetic negation would quiet a
        // signalling NaN).
        sx[i] = from_bits(bits(specials[rng() % std::size(specials)]) ^ (rng() % 2 == 0 ? 0 : kSignBit));
        sy[i] = rng() % 3 == 0 ? specials[rng() % std::size(specials)] : 0.0;
      }
      const int want = scalar_union(sx, sy, n), got = batch_flags(GetParam().fn, sx, sy, n);
      if (got != want) {
        std::fesetround(saved);
        FAIL() << name << ", n = " << n << ": " << flag_names(got) << " instead of " << flag_names(want);
      }
    }
    std::fesetround(saved);
  }
  EXPECT_GE(modes, 1);
}

#if defined(__x86_64__) || defined(__aarch64__)
// The environments beside the default one: on x86-64 MXCSR's
// flush-to-zero (results) and denormals-are-zero (operands), alone and
// together; on aarch64 FPCR's FZ, which flushes both.
struct Denormals {
  const char* name;
  bool flush_results, zero_operands;
};
#if defined(__x86_64__)
constexpr Denormals kDenormalModes[] = {
    {"the default", false, false}, {"FTZ", true, false}, {"DAZ", false, true}, {"FTZ and DAZ", true, true}};
unsigned set_denormals(const Denormals& m) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr((saved & ~0x8040u) | (m.flush_results ? 0x8000u : 0u) | (m.zero_operands ? 0x0040u : 0u));
  return saved;
}
void restore_denormals(unsigned saved) { _mm_setcsr(saved); }
#else
constexpr Denormals kDenormalModes[] = {{"the default", false, false}, {"FZ", true, true}};
unsigned set_denormals(const Denormals& m) {
  std::uint64_t fpcr = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  const std::uint64_t flushed = m.flush_results ? fpcr | (std::uint64_t{1} << 24) : fpcr;
  __asm__ __volatile__("msr fpcr, %0" : : "r"(flushed));
  return static_cast<unsigned>(fpcr);
}
void restore_denormals(unsigned saved) {
  const std::uint64_t fpcr = saved;
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
}
#endif

// The rule of docs/contract.md: the bits stay the scalar kernel's in the
// default environment; flushing results and zeroing subnormal tails change
// both forms' flags alike; a subnormal head, read as zero, makes the
// scalar kernel (and the portable build, its loop) raise nothing, where
// the SIMD builds, which test its bits, raise inexact.
TEST_P(KernelCosArray, FlushToZeroAndDenormalsAreZeroFollowTheDocumentedRule) {
  const int none = 0, inexact = FE_INEXACT, underflow_inexact = FE_UNDERFLOW | FE_INEXACT;
  struct Case {
    const char* what;
    std::vector<double> x, y;
    int by_default, flushing_results, zeroing_operands, both;
  };
  const std::vector<Case> cases = {
      // t = 2^-1075 rounds to zero: underflow unless the tail reads as zero.
      {"x = 0.5, y = 2^-1074", {0.5}, {0x1p-1074}, underflow_inexact, underflow_inexact, inexact, inexact},
      // t = 2^-1027 is exact, but flushed it underflows.
      {"x = 2^-27, y = 2^-1000", {0x1p-27}, {0x1p-1000}, inexact, underflow_inexact, inexact, underflow_inexact},
      {"a subnormal head among wide ones", {0.5, 0x1p-1074, 0.7}, {0.0, 0.0, 0.0}, inexact, inexact, inexact, inexact},
  };
  struct SubnormalHeads {
    const char* what;
    std::vector<double> x;
  };
  const std::vector<SubnormalHeads> subnormal_heads = {
      {"one subnormal head", {0x1p-1074}},
      {"subnormal heads among zeros", {0.0, -0x1.8p-1030, -0.0, 0x1p-1060, 0.0, 0.0, 0x0.fffffffffffffp-1022, 0.0, 0.0}},
  };
  const std::vector<double> mixed_heads = {0.0, 0x1p-1074, -0x1p-1050, 0x1p-1022, 0x1p-600, 0x1p-28, 0x1p-27, 0.1, 0.5,
                                           0.7853981633974483};
  const std::vector<double> mixed_tails = {0.0, 0x1p-1074, -0x1p-1074, 0x1p-1022, -0x1p-1023, 0x1p-1000, 1e-300};
  for (const Denormals& m : kDenormalModes) {
    const unsigned saved = set_denormals(m);
    std::string failure;
    for (const Case& c : cases) {
      const int want = m.flush_results && m.zero_operands ? c.both
                       : m.flush_results                  ? c.flushing_results
                       : m.zero_operands                  ? c.zeroing_operands
                                                          : c.by_default;
      const int scalar = scalar_union(c.x, c.y, c.x.size()), got = batch_flags(GetParam().fn, c.x, c.y, c.x.size());
      if (scalar != want || got != want) {
        failure += std::string(c.what) + ": scalar " + flag_names(scalar) + ", batch " + flag_names(got) +
                   ", documented " + flag_names(want) + "; ";
      }
    }
    for (const SubnormalHeads& c : subnormal_heads) {
      const std::vector<double> zeros(c.x.size(), 0.0);
      const int scalar = m.zero_operands ? none : inexact;
      const int want = GetParam().simd ? inexact : scalar;
      const int got_scalar = scalar_union(c.x, zeros, c.x.size()), got = batch_flags(GetParam().fn, c.x, zeros, c.x.size());
      if (got_scalar != scalar || got != want) {
        failure += std::string(c.what) + ": scalar " + flag_names(got_scalar) + ", batch " + flag_names(got) +
                   ", documented " + flag_names(scalar) + " and " + flag_names(want) + "; ";
      }
    }
    for (const double h : mixed_heads) {
      for (const double t : mixed_tails) {
        for (const double sign : {1.0, -1.0}) {
          const double hx = sign * h, ty = sign * t;
          double got = 0;
          batch(1, &hx, &ty, &got);
          const double scalar = __kernel_cos(hx, ty);
          restore_denormals(saved);
          const double by_default = __kernel_cos(hx, ty);
          set_denormals(m);
          if (!same_bits(by_default, got) || !same_bits(by_default, scalar)) {
            failure += "bits at x = " + describe(hx) + ", y = " + describe(ty) + "; ";
          }
        }
      }
    }
    restore_denormals(saved);
    EXPECT_EQ(failure, "") << m.name;
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Builds, KernelCosArray, ::testing::ValuesIn(runnable_builds()),
                         [](const ::testing::TestParamInfo<Build>& p) { return std::string(p.param.name); });
INSTANTIATE_TEST_SUITE_P(Builds, KernelCosArrayStreaming, ::testing::ValuesIn(streaming_builds()),
                         [](const ::testing::TestParamInfo<Build>& p) { return std::string(p.param.name); });

// The build this CPU should run, from the features read here straight from
// the CPU (CPUID and XGETBV on x86-64, the auxiliary vector on aarch64),
// not through cpu_features.h.
std::string best_build_for_this_cpu() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c1 = 0, d = 0, b7 = 0, c7 = 0;
  __cpuid(1, a, b, c1, d);
  __cpuid_count(7, 0, a, b7, c7, d);
  std::uint64_t xcr0 = 0;
  if ((c1 & (1u << 27)) != 0) {  // OSXSAVE
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    xcr0 = (std::uint64_t{hi} << 32) | lo;
  }
  const auto all = [](unsigned word, std::initializer_list<int> bits) {
    for (const int bit : bits) {
      if ((word & (1u << bit)) == 0) return false;
    }
    return true;
  };
  // SSE3, SSSE3, FMA, SSE4.1, SSE4.2, POPCNT, AVX; BMI1, AVX2, BMI2; the
  // OS saves the YMM registers.
  const bool avx2 = all(c1, {0, 9, 12, 19, 20, 23, 28}) && all(b7, {3, 5, 8}) && (xcr0 & 0x6) == 0x6;
  // F16C; AVX-512 F, DQ, BW, VL; the OS saves the ZMM registers and masks.
  const bool avx512 = avx2 && all(c1, {29}) && all(b7, {16, 17, 30, 31}) && (xcr0 & 0xE6) == 0xE6;
  (void)c7;
  if (KCOS_SIMD_COMPILED(avx512) && avx512) return "avx512";
  if (KCOS_SIMD_COMPILED(avx2) && avx2) return "avx2";
#elif defined(__aarch64__) && defined(__linux__)
  const unsigned long hwcap = getauxval(AT_HWCAP), hwcap2 = getauxval(AT_HWCAP2);
  const bool sve = (hwcap & HWCAP_SVE) != 0 && (hwcap & HWCAP_FPHP) != 0 && (hwcap & HWCAP_ASIMDHP) != 0;
  if (KCOS_SIMD_COMPILED(sve2) && sve && (hwcap2 & HWCAP2_SVE2) != 0) return "sve2";
  if (KCOS_SIMD_COMPILED(sve) && sve) return "sve";
  if (KCOS_SIMD_COMPILED(neon)) return "neon";
#endif
  return "portable";
}

// Prints the build the loader bound, and on aarch64 the length of this
// process's SVE vectors (the emulated runs check that line for the CPU
// they emulate).
TEST(KernelCosArrayDispatch, BoundToTheBestBuildThisCpuRuns) {
  const std::string bound = kcos_detail::bound_array_build();
  std::string vectors;
#if defined(__aarch64__) && defined(__linux__)
  if ((getauxval(AT_HWCAP) & HWCAP_SVE) != 0) {
    const int vl = prctl(PR_SVE_GET_VL);
    ASSERT_GE(vl, 0);
    vectors = " (SVE vectors of " + std::to_string((vl & PR_SVE_VL_LEN_MASK) * 8) + " bits)";
  }
#endif
  std::printf("__kernel_cos_array is bound to the %s build%s\n", bound.c_str(), vectors.c_str());
  EXPECT_EQ(bound, best_build_for_this_cpu());
}

}  // namespace
}  // namespace kcos::test
