// SPDX-License-Identifier: MIT
#include "machine.h"

namespace bochs {
namespace {

constexpr std::uint16_t kCom1 = 0x3F8;
// Bochs powers off when "Shutdown" is written to this port, byte by byte.
constexpr std::uint16_t kShutdownPort = 0x8900;
// The page directory boot.S maps the first GiB with (2 MiB pages).
constexpr std::uintptr_t kPageDirectory = 0x3000;

void outb(std::uint16_t port, std::uint8_t v) { __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port)); }
std::uint8_t inb(std::uint16_t port) {
  std::uint8_t v;
  __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

struct Cpuid {
  std::uint32_t a, b, c, d;
};
Cpuid cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0) {
  Cpuid r;
  __asm__ volatile("cpuid" : "=a"(r.a), "=b"(r.b), "=c"(r.c), "=d"(r.d) : "a"(leaf), "c"(subleaf));
  return r;
}

void putc(char c) {
  while ((inb(kCom1 + 5) & 0x20) == 0) {
  }
  outb(kCom1, static_cast<std::uint8_t>(c));
}

// The interrupt descriptor table: one 64-bit interrupt gate per
// exception, to boot.S's stubs (16 bytes apart).
struct Gate {
  std::uint16_t offset_low, selector;
  std::uint8_t ist, type;
  std::uint16_t offset_middle;
  std::uint32_t offset_high, zero;
};
static_assert(sizeof(Gate) == 16);
alignas(16) Gate idt[32];

// Page tables that replace a 2 MiB page by 4 KiB ones.
alignas(4096) std::uint64_t page_tables[8][512];
int page_tables_used = 0;

const char* exception_name(std::uint64_t vector) {
  static const char* const kNames[] = {"divide error", "debug", "NMI", "breakpoint", "overflow",
                                       "bound range", "invalid opcode", "device not available",
                                       "double fault", "coprocessor segment overrun", "invalid TSS",
                                       "segment not present", "stack fault", "general protection",
                                       "page fault", "reserved", "x87 floating-point error",
                                       "alignment check", "machine check", "SIMD floating-point error"};
  return vector < sizeof kNames / sizeof kNames[0] ? kNames[vector] : "reserved";
}

}  // namespace

void serial_init() {
  outb(kCom1 + 1, 0x00);  // no interrupts
  outb(kCom1 + 3, 0x80);  // divisor follows
  outb(kCom1 + 0, 0x01);  // 115200 baud
  outb(kCom1 + 1, 0x00);
  outb(kCom1 + 3, 0x03);  // 8 bits, no parity, one stop bit
  outb(kCom1 + 2, 0xC7);  // FIFO on, cleared
  outb(kCom1 + 4, 0x03);
}

void print(const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s == '\n') putc('\r');
    putc(*s);
  }
}

void print_decimal(std::uint64_t v) {
  char buf[24];
  int i = 0;
  do {
    buf[i++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (i > 0) putc(buf[--i]);
}

void print_hex(std::uint64_t v) {
  for (int shift = 60; shift >= 0; shift -= 4) putc("0123456789ABCDEF"[(v >> shift) & 0xF]);
}

void power_off() {
  // Every character out of the transmitter first.
  while ((inb(kCom1 + 5) & 0x40) == 0) {
  }
  for (const char* s = "Shutdown"; *s != '\0'; ++s) outb(kShutdownPort, static_cast<std::uint8_t>(*s));
  for (;;) __asm__ volatile("cli; hlt");
}

bool has_avx512_features() {
  struct Feature {
    std::uint32_t leaf, Cpuid::*reg;
    int bit;
    const char* name;
  };
  static constexpr Feature kNeeded[] = {
      {1, &Cpuid::c, 12, "FMA"},         {1, &Cpuid::c, 26, "XSAVE"},       {1, &Cpuid::c, 28, "AVX"},
      {7, &Cpuid::b, 5, "AVX2"},         {7, &Cpuid::b, 16, "AVX-512 F"},   {7, &Cpuid::b, 17, "AVX-512 DQ"},
      {7, &Cpuid::b, 30, "AVX-512 BW"}, {7, &Cpuid::b, 31, "AVX-512 VL"}};
  bool all = true;
  for (const Feature& f : kNeeded) {
    const Cpuid r = cpuid(f.leaf);
    if (((r.*f.reg >> f.bit) & 1) == 0) {
      print("this CPU lacks ");
      print(f.name);
      print("\n");
      all = false;
    }
  }
  if (all && (cpuid(0xD).a & 0xE7) != 0xE7) {
    print("this CPU's XCR0 cannot hold the opmask and ZMM state\n");
    all = false;
  }
  return all;
}

void enable_avx512_state() {
  std::uint64_t cr4;
  __asm__ volatile("mov %%cr4, %0" : "=r"(cr4));
  cr4 |= std::uint64_t{1} << 18;  // OSXSAVE
  __asm__ volatile("mov %0, %%cr4" : : "r"(cr4));
  // x87, SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM.
  __asm__ volatile("xsetbv" : : "c"(0), "a"(0xE7), "d"(0));
}

std::uint32_t mxcsr() {
  std::uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}

void set_mxcsr(std::uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }

std::uint64_t ieee_flags() {
  // MXCSR: invalid 0x01, denormal operand 0x02 (no IEEE flag), divide by
  // zero 0x04, overflow 0x08, underflow 0x10, inexact 0x20.
  const std::uint32_t m = mxcsr();
  return ((m & 0x20) ? 1u : 0u) | ((m & 0x10) ? 2u : 0u) | ((m & 0x08) ? 4u : 0u) | ((m & 0x04) ? 8u : 0u) |
         ((m & 0x01) ? 16u : 0u);
}

void clear_ieee_flags() { set_mxcsr(mxcsr() & ~0x3Fu); }

extern "C" char exception_stubs[];

void install_exception_handlers() {
  for (int v = 0; v < 32; ++v) {
    const auto target = reinterpret_cast<std::uint64_t>(exception_stubs + 16 * v);
    idt[v] = Gate{static_cast<std::uint16_t>(target), 0x08, 0, 0x8E, static_cast<std::uint16_t>(target >> 16),
                  static_cast<std::uint32_t>(target >> 32), 0};
  }
  struct [[gnu::packed]] {
    std::uint16_t limit;
    std::uint64_t base;
  } pointer{sizeof idt - 1, reinterpret_cast<std::uint64_t>(idt)};
  __asm__ volatile("lidt %0" : : "m"(pointer));
}

void unmap_page(std::uintptr_t address) {
  auto* directory = reinterpret_cast<volatile std::uint64_t*>(kPageDirectory);
  const std::uintptr_t entry = address >> 21;
  if ((directory[entry] & 0x80) != 0) {  // a 2 MiB page: split it
    if (page_tables_used == sizeof page_tables / sizeof page_tables[0]) {
      print("unmap_page: no page table left\n");
      power_off();
    }
    std::uint64_t* table = page_tables[page_tables_used++];
    for (std::uint64_t i = 0; i < 512; ++i) table[i] = ((entry << 21) + (i << 12)) | 0x3;
    directory[entry] = reinterpret_cast<std::uint64_t>(table) | 0x3;
  }
  auto* table = reinterpret_cast<volatile std::uint64_t*>(directory[entry] & ~std::uint64_t{0xFFF});
  table[(address >> 12) & 511] = 0;
  std::uint64_t cr3;
  __asm__ volatile("mov %%cr3, %0; mov %0, %%cr3" : "=r"(cr3) : : "memory");
}

}  // namespace bochs

// From boot.S's stubs: the exception, its error code and the address of
// the instruction that raised it (for a page fault, CR2 holds the address
// it touched).
extern "C" [[noreturn]] void on_exception(std::uint64_t vector, std::uint64_t error_code, std::uint64_t rip) {
  using namespace bochs;
  std::uint64_t cr2;
  __asm__ volatile("mov %%cr2, %0" : "=r"(cr2));
  print("\nexception ");
  print_decimal(vector);
  print(" (");
  print(exception_name(vector));
  print(") at ");
  print_hex(rip);
  print(", error code ");
  print_hex(error_code);
  if (vector == 14) {
    print(", address ");
    print_hex(cr2);
  }
  print("\nharness: FAILED\n");
  power_off();
}
