// SPDX-License-Identifier: MIT
// Prints the kernel's constants, as compiled, for the proof scripts, so that
// the proofs use the very values and pieces of the kernel:
//   emit_constants gappa     the coefficients, quarter (the factor ix -
//                            kQuarterStep applies) and fixed_split (qx
//                            above kFixedSplitAbove) as hex floats (Gappa)
//   emit_constants coq       constants.v: coefficients, thresholds, split
//                            term and pi/4 as Coq reals, spelled as Gappa's
//                            certificates spell numbers
//   emit_constants pieces    the pieces' names, one a line
//   emit_constants intervals the intervals the proof cuts each piece into
//                            (all but tiny), one a line:
//                              PIECE K LO HI CLOSED E LO_M LO_E HI_M HI_E
//                            heads LO <= x < HI (x <= HI where CLOSED is 1),
//                            HI <= 2^E (HI < 2^E where closed), so that
//                            ulp(x) <= 2^(E - 53); LO = LO_M * 2^LO_E and
//                            HI = HI_M * 2^HI_E with odd mantissas
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "k_cos_branches.h"
#include "k_cos_coefficients.h"

namespace {

using kcos::Piece;

// The heads where a new interval starts, inside each piece.  The cuts keep
// each intermediate value of an interval within one binade where it
// matters, and the intervals where the error is largest short: an
// interval's bound is the worst case over all its heads at once.  Gappa
// bounds an interval on its closed range, its upper cut included: the
// cuts at sqrt(2)/4 and sqrt(2)/2 are the last heads whose square is
// below 1/8 and 1/2.  From
// 0.5 to sqrt(2)/2, d = hz - s grows from -0.0026 through 0 to 1/16: the
// cuts keep it in fewer binades, so that a - d lies on a coarser grid,
// which bounds a directed last rounding (0x1.48p-1 on: d >= 1/32).
std::vector<double> cuts_of(Piece p) {
  switch (p) {
    case Piece::narrow: return {0x1p-2};
    case Piece::wide_low: return {0x1.6a09e667f3bccp-2, 0x1.9p-2, 0x1.cp-2, 0x1.dp-2, 0x1.ep-2};
    case Piece::wide_high: return {0x1.1p-1, 0x1.3p-1, 0x1.48p-1, 0x1.6a09e667f3bccp-1, 0x1.8p-1, 0x1.8dp-1};
    case Piece::tiny:
    case Piece::fixed: break;
  }
  return {};
}

// v = m * 2^e with m odd (0 = 0 * 2^0): Gappa's spelling of a binary64.
std::pair<std::int64_t, int> odd_mantissa(double v) {
  if (v == 0) return {0, 0};
  int e = 0;
  auto m = static_cast<std::int64_t>(std::ldexp(std::frexp(v, &e), 53));
  e -= 53;
  while (m % 2 == 0) {
    m /= 2;
    ++e;
  }
  return {m, e};
}

std::string coq_real(double v) {
  const auto [m, e] = odd_mantissa(v);
  return "float2R (Float2 (" + std::to_string(m) + ") (" + std::to_string(e) + "))";
}

// ix - kQuarterStep lowers the exponent field by kQuarterStep >> 20.
double quarter() { return std::ldexp(1.0, -(kcos::kQuarterStep >> 20)); }
double fixed_split() { return double_from_words(kcos::kFixedSplitHighWord, 0); }

int print_coq() {
  std::printf("(* The kernel's constants, written by emit_constants from its headers. *)\n");
  std::printf("From Coq Require Import Reals.\nRequire Import Gappa.Gappa_library.\n\n");
  const double coefficients[] = {C1, C2, C3, C4, C5, C6};
  for (int i = 0; i < 6; ++i)
    std::printf("Definition C%d : R := %s.  (* %a *)\n", i + 1, coq_real(coefficients[i]).c_str(), coefficients[i]);
  const struct {
    const char* name;
    double value;
    const char* why;
  } values[] = {
      {"tiny_below", kcos::heads_of(Piece::narrow).lo, "the first head with ix = kTinyBelow"},
      {"narrow_below", kcos::heads_of(Piece::wide_low).lo, "the first head with ix = kNarrowBelow"},
      {"wide_high_from", kcos::heads_of(Piece::wide_high).lo, "the first head with ix = kWideHighFrom"},
      {"fixed_from", kcos::heads_of(Piece::fixed).lo, "the first head with ix > kFixedSplitAbove"},
      {"fixed_split", fixed_split(), "qx from kFixedSplitHighWord"},
      {"quarter", quarter(), "the factor ix - kQuarterStep applies"},
      {"pi4", kcos::heads_of(Piece::fixed).hi, "the largest head"},
  };
  for (const auto& v : values)
    std::printf("Definition %s : R := %s.  (* %a, %s *)\n", v.name, coq_real(v.value).c_str(), v.value, v.why);
  return 0;
}

int print_pieces() {
  for (const auto& [name, piece] : kcos::kPieceNames) std::printf("%s\n", std::string(name).c_str());
  return 0;
}

int print_intervals() {
  for (const auto& [name, piece] : kcos::kPieceNames) {
    if (piece == Piece::tiny) continue;
    const auto [lo, last] = kcos::heads_of(piece);
    const bool closed = piece == Piece::fixed;
    // The end of the piece: its last head, or the first head of the next.
    const double end = closed ? last : std::nextafter(last, INFINITY);
    std::vector<double> starts = {lo};
    for (const double c : cuts_of(piece)) starts.push_back(c);
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const bool last_interval = k + 1 == starts.size();
      const double hi = last_interval ? end : starts[k + 1];
      const bool closed_interval = last_interval && closed;
      int e = 0;
      std::frexp(hi, &e);  // 2^(e-1) <= hi < 2^e
      if (!closed_interval && hi == std::ldexp(1.0, e - 1)) --e;  // x < hi = 2^(e-1)
      const auto [lm, le] = odd_mantissa(starts[k]);
      const auto [hm, he] = odd_mantissa(hi);
      std::printf("%s %zu %a %a %d %d %" PRId64 " %d %" PRId64 " %d\n", std::string(name).c_str(), k, starts[k], hi,
                  closed_interval ? 1 : 0, e, lm, le, hm, he);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "gappa";
  if (command == "intervals") return print_intervals();
  if (command == "pieces") return print_pieces();
  if (command == "coq") return print_coq();
  if (command != "gappa") {
    std::fprintf(stderr, "emit_constants: gappa, coq, pieces or intervals\n");
    return 2;
  }
  const double coefficients[] = {C1, C2, C3, C4, C5, C6};
  for (int i = 0; i < 6; ++i) std::printf("C%d = %a;\n", i + 1, coefficients[i]);
  std::printf("quarter = %a;\nfixed_split = %a;\n", quarter(), fixed_split());
  return 0;
}
