// SPDX-License-Identifier: MIT
#include "measure/input_selection.h"

#include <algorithm>

#include "text/word_list.h"

namespace kcos::tool {
namespace {

// Resolves a name to the pieces of the domain it covers, and lists the names that can be given.
// Both directions read kPieceNames, so its order is the order of every list here. region_of()
// turns a resolved Selection into a sampler region, and sampler_mixes() keeps the region names
// that selection_named() does not know.
std::vector<std::string> distinct_branches() {
  std::vector<std::string> names;
  for (const auto& [name, piece] : kPieceNames) {
    const std::string b(branch_name(piece));
    if (std::find(names.begin(), names.end(), b) == names.end()) names.push_back(b);
  }
  return names;
}

}  // namespace

std::optional<Selection> selection_named(std::string_view name) {
  Selection s{std::string(name), false, {}};
  // Branches are tried first: "wide" collects its three pieces, while "wide-low" matches no branch
  // and is looked up as a piece below, leaving branch false.
  for (const auto& [n, piece] : kPieceNames)
    if (branch_name(piece) == name) s.pieces.push_back(piece);
  s.branch = !s.pieces.empty();
  if (s.pieces.empty()) {
    if (const auto piece = value_named(kPieceNames, name)) s.pieces.push_back(*piece);
  }
  if (s.pieces.empty()) return std::nullopt;
  return s;
}

std::string branch_names() { return comma_list(distinct_branches()); }

std::string piece_names() {
  std::vector<std::string> names;
  for (const auto& [name, piece] : kPieceNames) names.emplace_back(name);
  return comma_list(names);
}

std::string selection_names() { return "the branches " + branch_names() + "; the pieces " + piece_names(); }

sample::Region region_of(const Selection& s) {
  // Only the wide branch has several pieces. front() needs at least one, which selection_named()
  // ensures.
  if (s.pieces.size() > 1) return sample::Region::wide_branch;
  switch (s.pieces.front()) {
    case Piece::tiny: return sample::Region::tiny;
    case Piece::narrow: return sample::Region::narrow;
    case Piece::wide_low: return sample::Region::wide_low;
    case Piece::wide_high: return sample::Region::wide_high;
    case Piece::fixed: break;
  }
  return sample::Region::fixed;
}

std::vector<std::pair<std::string, sample::Region>> sampler_mixes() {
  std::vector<std::pair<std::string, sample::Region>> mixes;
  for (const auto& [name, region] : sample::kRegionNames)
    if (!selection_named(name)) mixes.emplace_back(name, region);
  return mixes;
}

}  // namespace kcos::tool
