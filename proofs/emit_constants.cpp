// Prints the kernel's constants, as compiled, for the proof scripts: the
// coefficients in Gappa syntax (hex floats) or Sollya syntax (binary64 bit
// patterns), so that the proofs use the very values of the kernel.
//   emit_constants gappa|sollya
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "k_cos_coefficients.h"

int main(int argc, char** argv) {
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
