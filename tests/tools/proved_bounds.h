// SPDX-License-Identifier: MIT
// The error bounds proofs/run.sh proved, per piece and rounding mode, read
// from the committed proofs/proved_bounds.txt (its path is KCOS_PROVED_BOUNDS,
// set by the build); the proof configuration checks that file against the
// theorems Coq checks.
#ifndef KCOS_TESTS_TOOLS_PROVED_BOUNDS_H
#define KCOS_TESTS_TOOLS_PROVED_BOUNDS_H

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "accuracy_sweep.h"
#include "k_cos_branches.h"

namespace kcos::test {

// The bound proved for piece p in `mode`, in ulps; throws if the file has
// none.
inline double proved_bound(Piece p, Rounding mode) {
  std::ifstream in(KCOS_PROVED_BOUNDS);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string piece, rounding;
    double bound = 0;
    if (fields >> piece >> rounding >> bound && piece == piece_name(p) &&
        rounding == rounding_name(mode))
      return bound;
  }
  throw std::runtime_error("no bound for " + std::string(piece_name(p)) + " " +
                           std::string(rounding_name(mode)) + " in " KCOS_PROVED_BOUNDS);
}

// The largest bound over the contract, in `mode`.
inline double proved_bound(Rounding mode) {
  double largest = 0;
  for (const auto& [name, p] : kPieceNames) largest = std::max(largest, proved_bound(p, mode));
  return largest;
}

}  // namespace kcos::test

#endif
