// SPDX-License-Identifier: MIT
#include "vector_peers.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "cpu_features.h"
#include "k_cos_array_builds.h"
#include "k_cos_variants.h"
#include "kcos.h"

// The peers of the table of builds (k_cos_builds.def): each takes and
// returns one vector.
extern "C" {
#define KCOS_BATCH_PEER(build, family, name, function, vector, target) vector function(vector);
#include "k_cos_builds.def"
}

namespace kcos::bench {
namespace {

// Each peer over an array, a vector at a time, the rest with libm's cos.
#define KCOS_BATCH_PEER(build, family, name, function, vector, attribute)                      \
  __attribute__((target(attribute))) void apply_##name(std::size_t n, const double* x, const double*, \
                                                     double* out) {                                 \
    constexpr std::size_t lanes = sizeof(vector) / sizeof(double);                                  \
    vector (*const f)(vector) = function; /* declared for the baseline: called as a pointer */    \
    std::size_t i = 0;                                                                              \
    for (; i + lanes <= n; i += lanes) {                                                            \
      vector v;                                                                                     \
      std::memcpy(&v, x + i, sizeof v);                                                             \
      v = f(v);                                                                                     \
      std::memcpy(out + i, &v, sizeof v);                                                           \
    }                                                                                               \
    for (; i < n; ++i) out[i] = std::cos(x[i]);                                                     \
  }
#include "k_cos_builds.def"

// The library's SIMD builds with y = NULL.
#define KCOS_BATCH_BUILD(name, ...)                                                          \
  KCOS_IF(KCOS_SIMD_COMPILED(name))                                                          \
  (void name##_heads_only(std::size_t n, const double* x, const double*, double* out) {      \
    __kcos_kernel_cos_array_##name(n, x, nullptr, out);                                      \
  })
#include "k_cos_builds.def"

BatchFn heads_only(const std::string& build) {
#define KCOS_BATCH_BUILD(name, ...) KCOS_IF(KCOS_SIMD_COMPILED(name))(if (build == #name) return name##_heads_only;)
#include "k_cos_builds.def"
  (void)build;
  return nullptr;
}

// Whether this CPU runs the build of the table named `build`, compiled in
// or not.
bool runs_here(const std::string& build) {
  using namespace kcos_detail;
#define KCOS_BATCH_BUILD(name, label, arch, choice, features, ...) \
  KCOS_IF(KCOS_FOR_THIS_ARCH(arch))(if (build == #name) return this_cpu_has(features);)
#include "k_cos_builds.def"
  return false;
}

}  // namespace

std::string build_peer_name(const std::string& build) { return "kcos_" + build; }
std::string heads_only_name(const std::string& build) { return build_peer_name(build) + "_y_null"; }

std::string target_of_build(const std::string& build) {
#define KCOS_BATCH_BUILD(name, label, ...) \
  if (build == #name) return label;
#include "k_cos_builds.def"
  return build;
}

std::vector<BatchPeer> batch_peers() {
  const std::string bound = kcos_detail::bound_array_build();
  // On the curve when no SIMD build runs here.
  std::vector<BatchPeer> p = {
      {"__kernel_cos_array", __kernel_cos_array, target_of_build(bound) + ", bound", true, bound == "portable", ""}};
  for (const kcos_detail::ArrayBuild& b : kcos_detail::array_builds()) {
    if (b.runs_here && std::string(b.name) != "portable") {
      p.push_back({build_peer_name(b.name), b.fn, target_of_build(b.name), true, true, b.name});
      if (const BatchFn f = heads_only(b.name)) {
        p.push_back({heads_only_name(b.name), f, target_of_build(b.name), false, false, b.name});
      }
    }
  }
  // The peers whose unit this CPU runs; on the curve, the widest of each
  // family (the first in the table).
  std::vector<std::string> on_curve;
  const auto first_of = [&on_curve](const std::string& family) {
    if (family.empty()) return false;
    for (const std::string& f : on_curve) {
      if (f == family) return false;
    }
    on_curve.push_back(family);
    return true;
  };
#define KCOS_BATCH_PEER(build, family, name, function, vector, target) \
  if (runs_here(#build)) p.push_back({#name, apply_##name, target_of_build(#build), false, first_of(family), ""});
#include "k_cos_builds.def"
  return p;
}

}  // namespace kcos::bench
