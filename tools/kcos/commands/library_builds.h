// SPDX-License-Identifier: MIT
// The library this process loaded and the builds of __kernel_cos and
// __kernel_cos_array its loader bound: what kcos info reports and kcos
// selftest checks.  kcos learns them from the library itself, not from a
// copy of its choosers: the library carries a record of its builds (an
// ELF note, lib/libm/src/k_cos_builds_note.cpp) that lists, for each
// exported function, its builds in the loader's order of preference with
// the address of each.  That note is loaded with the library, so kcos reads
// it in memory, stripped library or not, and names the build at the
// address each of its calls goes to (the symbol's GOT slot, which the
// loader filled with the build its chooser picked).  Where the library has
// a symbol table (a build tree, a cmake --install), the function it names
// at that address must be the build's: a disagreement is a fault.  The
// library exports nothing for this.
#ifndef KCOS_TOOLS_LIBRARY_BUILDS_H
#define KCOS_TOOLS_LIBRARY_BUILDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kcos::tool {

// One build as the library records it.
struct RecordedBuild {
  std::string function;  // the exported function: "__kernel_cos" or "__kernel_cos_array"
  bool chosen = false;   // bound at load time (else the function is this build)
  std::string name;      // as the table of builds names it: "hw", "sw", "portable", ...
  std::string label;     // for people
  std::string mask;      // the glibc.cpu.hwcaps feature whose mask binds the next build, or ""
  std::uintptr_t address = 0;  // of its code, for a chosen build
};

struct BoundBuild {
  std::string name;           // the recorded build at the address kcos calls; "" if none is
  std::string label;
  std::string symbol;         // its function in the symbol table, or "" without one
  std::uintptr_t offset = 0;  // of the address kcos calls, in the library's file
};

struct LoadedLibrary {
  std::string path;     // the file loaded, symbolic links resolved
  std::string version;  // from the file's name, libkcos.so.MAJOR.MINOR.PATCH; "" if it has none
  bool recorded = false;              // the library carries its record of builds
  std::vector<RecordedBuild> builds;  // that record, each function's most preferred first
  BoundBuild scalar;                  // __kernel_cos
  BoundBuild batch;                   // __kernel_cos_array
  // What the record and the symbol table say against each other or against
  // the addresses bound: a fault of the library, never to be hidden.
  std::vector<std::string> disagreements;
};

// The library and its bound builds; none, with why, if the address kcos
// calls is in no file it can read.
std::optional<LoadedLibrary> loaded_library(std::string& why);

// The recorded builds of one exported function, most preferred first.
std::vector<RecordedBuild> builds_of(const LoadedLibrary& l, const std::string& function);

// Whether the library holds no SIMD build of __kernel_cos_array (its only
// build is the portable loop).
bool without_simd_batch_builds(const LoadedLibrary& l);

// A pair of builds a process started with glibc's mask `mask` must get
// (GLIBC_TUNABLES=glibc.cpu.hwcaps=<mask>): the build named for the
// function the mask is for, whatever the loader binds for the other ("").
struct BuildPair {
  std::string scalar, batch;
  std::string mask;
};

// The pairs to check: the one bound here (no mask) first, then, for each
// exported function, each build below the bound one that a mask reaches:
// the mask of the build just above it (which the builds above that one
// need too).
std::vector<BuildPair> pairs_to_check(const LoadedLibrary& l);
// The builds the library holds that the loader prefers to the bound ones,
// so this CPU does not run them (or glibc masks them out).
std::vector<std::string> builds_not_run(const LoadedLibrary& l);
// The builds below the bound ones that no mask has the loader bind (the
// build above has no mask: aarch64's, chosen by the hardware
// capabilities): not checked.
std::vector<std::string> builds_no_mask_reaches(const LoadedLibrary& l);

}  // namespace kcos::tool

#endif
