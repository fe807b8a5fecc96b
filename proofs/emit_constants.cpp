// Prints the kernel's constants, as compiled, for the proof scripts, so that
// the proofs use the very values and thresholds of the kernel:
//   emit_constants gappa         the coefficients as hex floats (Gappa)
//   emit_constants sollya        the coefficients as bit patterns (Sollya)
//   emit_constants pieces B S... the heads of branch B (tiny, narrow,
//                                wide_low, wide_high, fixed), cut before
//                                each head S: one line "lo hi ymax" per
//                                piece, ymax being half an ulp of hi
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "k_cos_coefficients.h"
#include "math_private.h"

namespace {

// The contract's largest head: pi/4 rounded to binary64.
constexpr double kPiOver4 = std::bit_cast<double>(u_int64_t{0x3FE921FB54442D18});

// The heads whose high word is at least `word`: the first of them.
double first_with_high_word(__int32_t word) {
  return double_from_words(static_cast<u_int32_t>(word), 0);
}

// [lo, hi] of a branch, from the kernel's own thresholds.  The wide branch
// with qx from x is cut at 0.5, where x/4 changes binade and so does the
// quantum of qx (x/4 with 21 significant bits).
bool branch_heads(const char* name, double& lo, double& hi) {
  const double narrow = first_with_high_word(kNarrowBelow);
  const double fixed = first_with_high_word(kFixedSplitAbove + 1);
  const std::pair<const char*, std::pair<double, double>> branches[] = {
      {"tiny", {0.0, std::nextafter(first_with_high_word(kTinyBelow), 0.0)}},
      {"narrow", {first_with_high_word(kTinyBelow), std::nextafter(narrow, 0.0)}},
      {"wide_low", {narrow, std::nextafter(0.5, 0.0)}},
      {"wide_high", {0.5, std::nextafter(fixed, 0.0)}},
      {"fixed", {fixed, kPiOver4}},
  };
  for (const auto& [n, heads] : branches) {
    if (std::strcmp(n, name) == 0) {
      std::tie(lo, hi) = heads;
      return true;
    }
  }
  return false;
}

// Half the spacing of binary64 numbers at x > 0.
double half_ulp(double x) { return (std::nextafter(x, INFINITY) - x) / 2; }

int print_pieces(int argc, char** argv) {
  double lo = 0, hi = 0;
  if (argc < 3 || !branch_heads(argv[2], lo, hi)) {
    std::fprintf(stderr, "emit_constants: pieces needs a branch: tiny narrow wide_low wide_high fixed\n");
    return 2;
  }
  std::vector<double> starts = {lo};
  for (int i = 3; i < argc; ++i) {
    char* end = nullptr;
    const double s = std::strtod(argv[i], &end);
    if (*end != '\0' || !(s > starts.back()) || !(s <= hi)) {
      std::fprintf(stderr, "emit_constants: '%s' does not cut %s in increasing order\n", argv[i], argv[2]);
      return 2;
    }
    starts.push_back(s);
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const double top = i + 1 < starts.size() ? std::nextafter(starts[i + 1], 0.0) : hi;
    std::printf("%a %a %a\n", starts[i], top, half_ulp(top));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "pieces") == 0) return print_pieces(argc, argv);
  const bool sollya = argc > 1 && std::strcmp(argv[1], "sollya") == 0;
  const double coefficients[] = {C1, C2, C3, C4, C5, C6};
  for (int i = 0; i < 6; ++i) {
    if (sollya) {
      std::printf("C%d = 0x%016" PRIX64 ";\n", i + 1, std::bit_cast<std::uint64_t>(coefficients[i]));
    } else {
      std::printf("C%d = %a;\n", i + 1, coefficients[i]);
    }
  }
  return 0;
}
