// SPDX-License-Identifier: MIT
// Calls the kernel the way a cosine routine does after argument reduction:
// the reduced argument arrives as a head and a tail.
#include <kcos.h>

#include <cstdio>

int main() {
  // pi/4 as head + tail: the head is the binary64 nearest pi/4, the tail the
  // rest of pi/4 to double precision.
  const double head = 0x1.921fb54442d18p-1;
  const double tail = 0x1.1a62633145c07p-55;
  std::printf("cos(pi/4) = %.17g\n", __kernel_cos(head, tail));
  std::printf("cos(0.5)  = %.17g\n", __kernel_cos(0.5, 0.0));
  return 0;
}
