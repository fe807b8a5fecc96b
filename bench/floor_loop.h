// SPDX-License-Identifier: MIT
// The least any bit-exact batch form must do per element: the square, the
// five fused steps, the two products, the fused difference z*r - x*y, the
// fused 0.5*z - qx (0.5*z is exact) and the three subtractions, with the
// split term qx precomputed.  No classification, no selects, no tail
// handling beyond a scalar remainder.  One pair per SIMD build of the
// library, compiled as that build is (the same target and flags), so that
// each build is timed against the floor of its own target: floor_loop_NAME
// takes one vector per step, floor_loop_by_two_NAME two, as the batch form
// does.
#ifndef KCOS_BENCH_FLOOR_LOOP_H
#define KCOS_BENCH_FLOOR_LOOP_H

#include <cstddef>
#include <string>
#include <vector>

#include "cpu_features.h"
#include "k_cos_variants.h"

namespace kcos::bench {

using FloorFn = void (*)(std::size_t n, const double* x, const double* y, const double* qx, double* out);

#define KCOS_BATCH_BUILD(name, ...)                                                                         \
  KCOS_IF(KCOS_SIMD_COMPILED(name))                                                                         \
  (void floor_loop_##name(std::size_t n, const double* x, const double* y, const double* qx, double* out); \
   void floor_loop_by_two_##name(std::size_t n, const double* x, const double* y, const double* qx, double* out);)
#include "k_cos_builds.def"

struct Floor {
  std::string build;
  FloorFn one, by_two;
};

// The floors of the SIMD builds this CPU runs.
inline std::vector<Floor> floors() {
  std::vector<Floor> f;
#define KCOS_BATCH_BUILD(name, label, arch, choice, features, ...) \
  KCOS_IF(KCOS_SIMD_COMPILED(name))                                \
  (if (kcos_detail::this_cpu_has(features)) f.push_back({#name, floor_loop_##name, floor_loop_by_two_##name});)
  using namespace kcos_detail;
#include "k_cos_builds.def"
  return f;
}

inline std::string floor_name(const std::string& build) { return "floor_loop_" + build; }
inline std::string floor_by_two_name(const std::string& build) { return "floor_loop_by_two_" + build; }

}  // namespace kcos::bench

#endif
