// SPDX-License-Identifier: MIT
// The batch form against the scalar kernel: the same bits for every input,
// length and alignment, aliasing and a null tail, and exactly the union of
// the scalar calls' flags.  Every build compiled into the library that this
// CPU can run is checked on its own, not only the one the loader binds.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "contract_sampler.h"
#include "cpu_features.h"
#include "k_cos_array_streaming.h"
#include "k_cos_variants.h"
#include "kcos.h"
#include "test_support.h"

namespace kcos::test {
namespace {

using sample::ContractSampler;
using sample::Region;

struct Build {
  const char* name;
  kcos_cos_array_fn* fn;
  bool runs_here;
};

std::vector<Build> builds() {
  std::vector<Build> b = {{"exported", &__kernel_cos_array, true},
                          {"portable", &__kcos_kernel_cos_array_portable, true}};
#if KCOS_SIMD_AVX2
  b.push_back({"avx2", &__kcos_kernel_cos_array_avx2, kcos_detail::cpu_runs_avx2_build()});
#endif
#if KCOS_SIMD_AVX512
  b.push_back({"avx512", &__kcos_kernel_cos_array_avx512, kcos_detail::cpu_runs_avx512_build()});
#endif
#if KCOS_SIMD_NEON
  b.push_back({"neon", &__kcos_kernel_cos_array_neon, true});
#endif
  return b;
}

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class KernelCosArray : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (!GetParam().runs_here) GTEST_SKIP() << "this CPU cannot run the " << GetParam().name << " build";
  }
  void batch(std::size_t n, const double* x, const double* y, double* out) const { GetParam().fn(n, x, y, out); }
};

// Random inputs of a mixed kind: arbitrary bit patterns, or pairs from a
// region of the contract.
std::vector<double> mixed_values(std::size_t n, std::uint64_t seed, std::vector<double>* tails) {
  std::mt19937_64 rng(seed);
  ContractSampler sampler(Region::all, seed);
  const Region regions[] = {Region::tiny, Region::narrow, Region::wide, Region::fixed};
  std::vector<ContractSampler> per_branch;
  for (const Region r : regions) per_branch.emplace_back(r, seed + 1);
  std::vector<double> x(n);
  tails->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t pick = rng() % 8;
    sample::Pair p{};
    if (pick < 2) {
      p = {from_bits(rng()), from_bits(rng())};
    } else if (pick < 6) {
      p = per_branch[static_cast<std::size_t>(pick - 2)].next();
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

TEST_P(KernelCosArray, MatchesScalarForEveryLengthAndAlignment) {
  std::vector<double> y;
  const std::vector<double> x = mixed_values(80, 2, &y);
  std::vector<double> out(80);
  for (std::size_t start = 0; start < 4; ++start) {
    for (std::size_t n = 0; n + start <= 74 && n <= 70; ++n) {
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
bool streams_large_arrays(const Build& b) {
  const std::string name = b.name;
  if (name == "exported") {
#if KCOS_ARRAY_DISPATCH
    return __kcos_choose_kernel_cos_array() != &__kcos_kernel_cos_array_portable;
#else
    return false;
#endif
  }
  return name == "avx2" || name == "avx512";
}

// Those builds store large arrays with non-temporal stores when out
// overlaps neither input, from an element aligned to a vector on, and
// with plain stores otherwise: in place below and above the threshold,
// and apart above it with out at every alignment, with and without tails.
TEST_P(KernelCosArray, InPlaceAndApartOnBothSidesOfTheStreamingThreshold) {
  if (!streams_large_arrays(GetParam())) GTEST_SKIP() << "the " << GetParam().name << " build has no threshold";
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
    // Apart, at each position in a 32-byte vector and once with a null
    // tail, with a sentinel on either side: nothing outside out is written.
    std::vector<double> apart(n + 8);
    for (std::size_t position = 0; position <= 4; ++position) {
      std::size_t offset = 1;
      while ((reinterpret_cast<std::uintptr_t>(apart.data() + offset) / sizeof(double)) % 4 != position % 4) ++offset;
      const bool tails = position < 4;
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

// Elements beyond n are never read into the arithmetic: a signalling NaN or
// a tiny head just past the end raises nothing.
TEST_P(KernelCosArray, NothingBeyondTheLengthRaises) {
  std::vector<double> x = {0.0, 0.0, 0.0, from_bits(kSignallingNaN), 0x1p-40, 0x1p-40, 0x1p-40, 0x1p-40};
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t n = 0; n <= 3; ++n) {
    std::vector<double> out(x.size());
    const int got = flags_raised_by([&] { batch(n, x.data(), y.data(), out.data()); });
    EXPECT_EQ(got, 0) << "n = " << n << ": " << flag_names(got);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, KernelCosArray, ::testing::ValuesIn(builds()),
                         [](const ::testing::TestParamInfo<Build>& p) { return std::string(p.param.name); });

#if KCOS_ARRAY_DISPATCH
// The exported symbol is bound to the best build this CPU runs (under an
// emulated CPU without AVX2 this proves the portable build is in use).
TEST(KernelCosArrayDispatch, LoaderPicksTheBestBuildThisCpuRuns) {
  kcos_cos_array_fn* want = &__kcos_kernel_cos_array_portable;
#if KCOS_SIMD_AVX2
  if (kcos_detail::cpu_runs_avx2_build()) want = &__kcos_kernel_cos_array_avx2;
#endif
#if KCOS_SIMD_AVX512
  if (kcos_detail::cpu_runs_avx512_build()) want = &__kcos_kernel_cos_array_avx512;
#endif
  EXPECT_EQ(__kcos_choose_kernel_cos_array(), want);
}
#endif

}  // namespace
}  // namespace kcos::test
