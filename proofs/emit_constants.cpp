// SPDX-License-Identifier: MIT
// Prints the kernel's constants, as compiled, for the proof scripts, so that
// the proofs use the very values and branches of the kernel:
//   emit_constants gappa         the coefficients as hex floats (Gappa)
//   emit_constants sollya        the coefficients as bit patterns (Sollya)
//   emit_constants branches      the branches' names, one a line
//   emit_constants pieces B S... the heads of branch B, cut before each
//                                head S: one line "lo hi ymax" per piece,
//                                ymax being half an ulp of hi
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "contract_sampler.h"
#include "k_cos_branches.h"
#include "k_cos_coefficients.h"
#include "name_table.h"

namespace {

int print_branches() {
  for (const auto& [name, branch] : kcos::kBranchNames) std::printf("%s\n", std::string(name).c_str());
  return 0;
}

int print_pieces(int argc, char** argv) {
  std::optional<kcos::Branch> branch;
  if (argc >= 3) branch = kcos::value_named(kcos::kBranchNames, argv[2]);
  if (!branch) {
    std::string names;
    for (const auto& [name, b] : kcos::kBranchNames) names += " " + std::string(name);
    std::fprintf(stderr, "emit_constants: pieces needs a branch:%s\n", names.c_str());
    return 2;
  }
  const auto [lo, hi] = kcos::heads_of(*branch);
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
    std::printf("%a %a %a\n", starts[i], top, kcos::sample::half_ulp(top));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "pieces") == 0) return print_pieces(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "branches") == 0) return print_branches();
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
