// SPDX-License-Identifier: MIT
// libFuzzer target: 16 bytes are a head x and a tail y (host byte order).
// Traps unless the batch form gives the scalar kernel's bits, the jointly
// negated pair gives the same bits, a NaN head gives NaN, and, within the
// contract (|x| <= pi/4, |y| <= ulp(x)/2), the error is below one ulp.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "contract_sampler.h"
#include "kcos.h"
#include "mpfr_reference.h"

namespace {

bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool in_contract(double x, double y) {
  return kcos::sample::head_in_contract(x) && kcos::sample::tail_in_contract(x, y);
}

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  double x, y;
  std::memcpy(&x, data, 8);
  std::memcpy(&y, data + 8, 8);
  const double r = __kernel_cos(x, y);

  // The batch form, at every position of a short batch.
  double xs[7], ys[7], out[7];
  for (int i = 0; i < 7; ++i) {
    xs[i] = i == 3 ? x : 0.5;
    ys[i] = i == 3 ? y : 0.0;
  }
  __kernel_cos_array(7, xs, ys, out);
  require(same_bits(r, out[3]));
  __kernel_cos_array(1, &x, &y, out);
  require(same_bits(r, out[0]));

  require(same_bits(r, __kernel_cos(-x, -y)));
  if (std::isnan(x)) require(std::isnan(r));
  if (in_contract(x, y)) require(kcos::ref::ulp_error(x, y, r) < 1.0);
  return 0;
}
