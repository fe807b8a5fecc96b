// SPDX-License-Identifier: MIT
// The kernel's error bounds that the proofs proved, per piece and rounding
// mode, in ulps: proofs/proved_bounds.txt, compiled in by the build (which
// runs again when that file changes).
#ifndef KCOS_TOOLS_PROVED_BOUND_TABLE_H
#define KCOS_TOOLS_PROVED_BOUND_TABLE_H

#include "k_cos_branches.h"
#include "rounding_modes.h"

namespace kcos::tool {

double proved_bound(Piece p, Rounding mode);

}  // namespace kcos::tool

#endif
