// SPDX-License-Identifier: MIT
#include "measure/proved_bound_table.h"

#include <cstddef>

namespace kcos::tool {
namespace {

// Row p, column m: piece p and rounding mode m in the order of their
// enums, written by the build from proofs/proved_bounds.txt, where a
// missing pair fails the build.
constexpr double kBounds[5][4] = {
#include "proved_bounds.inc"
};

}  // namespace

double proved_bound(Piece p, Rounding mode) {
  return kBounds[static_cast<std::size_t>(p)][static_cast<std::size_t>(mode)];
}

}  // namespace kcos::tool
