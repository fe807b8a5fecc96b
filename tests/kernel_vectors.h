// SPDX-License-Identifier: MIT
// Bit-exact results at the branch edges and typical points: published
// values for this kernel, as bit patterns.  Shared by the GoogleTest suite
// and the dependency-free conformance program.
#ifndef KCOS_TESTS_KERNEL_VECTORS_H
#define KCOS_TESTS_KERNEL_VECTORS_H

#include <cstdint>

namespace kcos::test {

// Constant table of kernel calls and the exact result each must give, with no logic of its own: a
// test turns x and y into doubles, calls the kernel and compares the result with expected.
struct KernelVector {
  const char* what;
  // Raw binary64 patterns of head, tail and result, so -0 and last-bit differences stay exact.
  std::uint64_t x, y, expected;
};

// 1.0: biased exponent 0x3FF, fraction zero.
inline constexpr std::uint64_t kOneBits = 0x3FF0000000000000;

// Expected values are the kernel's own results, not always the correctly rounded cosine: 0.1 ends
// in C0 where correct rounding gives C1. Edges come as adjacent patterns, such as
// 0x3E3FFFFFFFFFFFFF and 0x3E40000000000000; at the latter, x*x/2 = 2^-55 is under half an ulp
// below 1, so the result still rounds to 1.
inline constexpr KernelVector kKernelVectors[] = {
    {"+0", 0x0000000000000000, 0x0000000000000000, kOneBits},
    {"-0 with a tail", 0x8000000000000000, 0x3FF0000000000000, kOneBits},
    {"2^-28, tiny", 0x3E30000000000000, 0x0000000000000000, kOneBits},
    {"last tiny input, y = 1e-30", 0x3E3FFFFFFFFFFFFF, 0x39B4484BFEEBC2A0, kOneBits},
    {"smallest subnormal", 0x0000000000000001, 0x0000000000000000, kOneBits},
    {"2^-27, first polynomial input", 0x3E40000000000000, 0x0000000000000000, kOneBits},
    {"0.1, one below correctly rounded", 0x3FB999999999999A, 0x0000000000000000, 0x3FEFD712F9A817C0},
    {"last narrow input", 0x3FD33332FFFFFFFF, 0x0000000000000000, 0x3FEE921DDBBFC253},
    {"first wide input, qx = 0x1.33333p-4", 0x3FD3333300000000, 0x0000000000000000, 0x3FEE921DDBBFC253},
    {"0.5, qx = 0.125", 0x3FE0000000000000, 0x0000000000000000, 0x3FEC1528065B7D50},
    {"-0.5", 0xBFE0000000000000, 0x0000000000000000, 0x3FEC1528065B7D50},
    {"0.78125, qx = 0.1953125", 0x3FE9000000000000, 0x0000000000000000, 0x3FE6B898FA9EFB5D},
    {"0.78125 + 1 ulp, same qx", 0x3FE9000000000001, 0x0000000000000000, 0x3FE6B898FA9EFB5C},
    {"first input with qx = 0.28125", 0x3FE9000100000000, 0x0000000000000000, 0x3FE6B898465AA615},
    {"pi/4 head and tail", 0x3FE921FB54442D18, 0x3C81A62633145C07, 0x3FE6A09E667F3BCD},
    {"-pi/4 head and tail", 0xBFE921FB54442D18, 0xBC81A62633145C07, 0x3FE6A09E667F3BCD},
};

}  // namespace kcos::test

#endif
