// SPDX-License-Identifier: MIT
// The bare x86-64 machine the harness runs on, with no operating system:
// the serial port COM1 (its only output), power off through Bochs's
// shutdown port, the CPU's features and its vector state (SSE, AVX and
// AVX-512 enabled in XCR0 here), the SSE exception flags in MXCSR, the
// processor's exceptions reported on the serial port, and pages left
// unmapped to catch a stray access.
#ifndef KCOS_BOCHS_MACHINE_H
#define KCOS_BOCHS_MACHINE_H

#include <cstddef>
#include <cstdint>

namespace bochs {

// The serial port: text, decimal and 16-digit hex numbers.
void serial_init();
void print(const char* s);
void print_decimal(std::uint64_t v);
void print_hex(std::uint64_t v);

// Powers the machine off: Bochs ends.
[[noreturn]] void power_off();

// Whether the CPU has what the AVX-512 batch build and the FMA build need
// (AVX-512 F, DQ, BW and VL, AVX2, FMA, XSAVE, and the opmask and ZMM
// state in XCR0's supported bits); if not, prints what it lacks.
bool has_avx512_features();
// Enables the x87, SSE, AVX, opmask and both ZMM states (CR4.OSXSAVE,
// XCR0 = 0xE7).
void enable_avx512_state();

// The five IEEE flags of MXCSR, in the digest's encoding (digest_inputs.h);
// clearing them leaves the rest of MXCSR as it is.
std::uint64_t ieee_flags();
void clear_ieee_flags();
// MXCSR as a whole: the harness sets the default (every exception masked,
// round to nearest, no FTZ, no DAZ).
std::uint32_t mxcsr();
void set_mxcsr(std::uint32_t v);

// The processor's exceptions (vectors 0-31), each reported with its
// instruction's address, then the machine powers off.
void install_exception_handlers();

// Makes the 4 KiB page at `address` (page-aligned, within the first GiB)
// absent: any access to it raises a page fault.
void unmap_page(std::uintptr_t address);

}  // namespace bochs

#endif
