// SPDX-License-Identifier: MIT
// The kernel's operations compiled the plain way: branches as written and
// std::fma, built for an FMA CPU.  The baseline the library's scalar path
// must not be slower than; tests/test_plain_build.cpp checks that it gives
// the kernel's bits and flags.
#ifndef KCOS_BENCH_PLAIN_KERNEL_COS_H
#define KCOS_BENCH_PLAIN_KERNEL_COS_H

namespace kcos::bench {
double plain_kernel_cos(double x, double y);
}

#endif
