// SPDX-License-Identifier: MIT
// The library this process loaded and the builds of __kernel_cos and
// __kernel_cos_array its loader bound: what kcos info reports and kcos
// selftest checks.  The library exports nothing for this.  What kcos sees
// is the address each of its calls goes to (the symbol's GOT slot, which
// the loader filled with the build its chooser picked) and the file that
// holds it; the library's symbol table, where it has one (a build tree, a
// cmake --install), names the build at that address.  A stripped library
// (a Debian package) has none: the build is then named from the CPU
// features as the choosers read them (cpu_features.h, glibc's masks
// included), the reading that kcos selftest confirms against the symbol
// table wherever there is one.
#ifndef KCOS_TOOLS_LIBRARY_BUILDS_H
#define KCOS_TOOLS_LIBRARY_BUILDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kcos::tool {

struct BoundBuild {
  std::string name;           // "FMA", "software fma"; "AVX-512", "AVX2", "NEON", "portable"
  std::string symbol;         // its function in the symbol table, or "" without one
  std::uintptr_t offset = 0;  // of the address kcos calls, in the library's file
};

struct LoadedLibrary {
  std::string path;     // the file loaded, symbolic links resolved
  std::string version;  // from the file's name, libkcos.so.MAJOR.MINOR.PATCH; "" if it has none
  BoundBuild scalar;    // __kernel_cos
  BoundBuild batch;     // __kernel_cos_array
  bool named_by_symbols = false;
  // The builds named by the symbol table and by the CPU features, where
  // the two differ: a fault of this reading, never to be hidden.
  std::vector<std::string> disagreements;
};

// The library and its bound builds; none, with why, if the address kcos
// calls is in no file it can read.
std::optional<LoadedLibrary> loaded_library(std::string& why);

// A pair of builds, those the loader binds when glibc masks `mask` out
// (GLIBC_TUNABLES=glibc.cpu.hwcaps=<mask>; "" for no mask).
struct BuildPair {
  std::string scalar, batch;
  std::string mask;
};

// Pairs that hold between them every build this CPU runs, the pair bound
// without a mask first.
std::vector<BuildPair> pairs_this_cpu_runs();
// The builds the library holds that this CPU does not run.
std::vector<std::string> builds_this_cpu_does_not_run();
// The builds this CPU runs that no mask has the loader bind (aarch64's,
// chosen by the hardware capabilities): not checked.
std::vector<std::string> builds_no_mask_reaches();

}  // namespace kcos::tool

#endif
