// SPDX-License-Identifier: MIT
// The words kcos uses for the parts of the domain, in every command, JSON
// key and option: the kernel's three branches (tiny, narrow, wide: what
// its tests choose) and the proof's five pieces (tiny, narrow, wide-low,
// wide-high, fixed: the wide branch in three, where its split term changes
// form), both by the names k_cos_branches.h gives them.  tiny and narrow
// are a branch and a piece alike.  Every option that selects inputs takes
// the same names: a branch stands for its pieces.
#ifndef KCOS_TOOLS_INPUT_SELECTION_H
#define KCOS_TOOLS_INPUT_SELECTION_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract_sampler.h"
#include "k_cos_branches.h"

namespace kcos::tool {

// A branch's name, or a piece's: the pieces it covers, in order.
struct Selection {
  std::string name;
  bool branch = false;  // a branch of the kernel (tiny and narrow are both)
  std::vector<Piece> pieces;
};

std::optional<Selection> selection_named(std::string_view name);
// "tiny, narrow, wide" and "tiny, narrow, wide-low, wide-high, fixed".
std::string branch_names();
std::string piece_names();
// "the branches tiny, narrow, wide; the pieces tiny, ..., fixed".
std::string selection_names();

// The sampler's region that draws a selection's heads.
sample::Region region_of(const Selection& s);

// The sampler's mixes that are no branch and no piece (all, uniform,
// near-zero, thresholds, near-pi4), by their names there.
std::vector<std::pair<std::string, sample::Region>> sampler_mixes();

}  // namespace kcos::tool

#endif
