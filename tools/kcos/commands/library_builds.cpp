// SPDX-License-Identifier: MIT
#include "commands/library_builds.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "cpu_features.h"
#include "k_cos_variants.h"
#include "kcos.h"

namespace kcos::tool {
namespace {

// Each build's function in the library, and the name kcos gives it.
constexpr std::pair<const char*, const char*> kBuildSymbols[] = {
    {"__kcos_kernel_cos_hw", "FMA"},
    {"__kcos_kernel_cos_sw", "software fma"},
    {"__kcos_kernel_cos_array_avx512", "AVX-512"},
    {"__kcos_kernel_cos_array_avx2", "AVX2"},
    {"__kcos_kernel_cos_array_neon", "NEON"},
    {"__kcos_kernel_cos_array_sve", "SVE"},
    {"__kcos_kernel_cos_array_sve2", "SVE2"},
    {"__kcos_kernel_cos_array_portable", "portable"},
};

// The scalar build the chooser picks for this CPU as it reads it now.
std::string chosen_scalar() {
#if KCOS_FMA_DISPATCH
  return kcos_detail::cpu_has_fma() ? "FMA" : "software fma";
#elif KCOS_HAVE_HARDWARE_FMA
  return "FMA";
#else
  return "software fma";
#endif
}

std::string chosen_batch() {
#if KCOS_ARRAY_DISPATCH_X86
#  if KCOS_SIMD_AVX512
  if (kcos_detail::cpu_runs_avx512_build()) return "AVX-512";
#  endif
#  if KCOS_SIMD_AVX2
  if (kcos_detail::cpu_runs_avx2_build()) return "AVX2";
#  endif
  return "portable";
#elif KCOS_ARRAY_DISPATCH_AARCH64
  const kcos_detail::Hwcaps caps = kcos_detail::hwcaps_of_this_process();
#  if KCOS_SIMD_SVE2
  if (kcos_detail::cpu_has(caps, kcos_detail::kSve2Build)) return "SVE2";
#  endif
#  if KCOS_SIMD_SVE
  if (kcos_detail::cpu_has(caps, kcos_detail::kSveBuild)) return "SVE";
#  endif
  return kcos_detail::cpu_has(caps, kcos_detail::kNeonBuild) ? "NEON" : "portable";
#elif KCOS_SIMD_NEON
  return "NEON";
#else
  return "portable";
#endif
}

// The name of the function symbol whose value is `offset` in the ELF file
// at path; "" when the file has no symbol table, or no such symbol.
std::string function_at(const std::string& path, std::uintptr_t offset) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto fits = [&](std::uint64_t at, std::uint64_t size) {
    return at <= data.size() && size <= data.size() - at;
  };
  ElfW(Ehdr) header;
  if (!fits(0, sizeof header)) return {};
  std::memcpy(&header, data.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shentsize != sizeof(ElfW(Shdr)))
    return {};
  const auto section = [&](std::size_t k) {
    ElfW(Shdr) s{};
    if (fits(header.e_shoff + k * sizeof s, sizeof s))
      std::memcpy(&s, data.data() + header.e_shoff + k * sizeof s, sizeof s);
    return s;
  };
  for (std::size_t k = 0; k < header.e_shnum; ++k) {
    const ElfW(Shdr) symbols = section(k);
    if (symbols.sh_type != SHT_SYMTAB || symbols.sh_link >= header.e_shnum) continue;
    const ElfW(Shdr) names = section(symbols.sh_link);
    if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(names.sh_offset, names.sh_size)) return {};
    for (std::uint64_t at = 0; at + sizeof(ElfW(Sym)) <= symbols.sh_size; at += sizeof(ElfW(Sym))) {
      ElfW(Sym) sym;  // its type in the low 4 bits of st_info, in either class
      std::memcpy(&sym, data.data() + symbols.sh_offset + at, sizeof sym);
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value != offset || sym.st_name >= names.sh_size)
        continue;
      const char* name = data.data() + names.sh_offset + sym.st_name;
      return std::string(name, strnlen(name, names.sh_size - sym.st_name));
    }
  }
  return {};
}

// The build at the address kcos calls for an exported function: named
// by the symbol table when it has the build's function, otherwise from
// the CPU features; a table that names another build is recorded.
BoundBuild bound_build(void* address, const Dl_info& library, const std::string& path,
                       const std::string& chosen, LoadedLibrary& l) {
  BoundBuild b;
  b.offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(library.dli_fbase);
  b.symbol = function_at(path, b.offset);
  b.name = chosen;
  for (const auto& [symbol, name] : kBuildSymbols) {
    if (b.symbol != symbol) continue;
    l.named_by_symbols = true;
    if (b.name != name)
      l.disagreements.push_back(b.symbol + " is bound where the CPU features read as the " + chosen +
                                " build");
    b.name = name;
  }
  return b;
}

}  // namespace

std::optional<LoadedLibrary> loaded_library(std::string& why) {
  // The addresses kcos's own calls go to.
  void* const scalar = reinterpret_cast<void*>(&__kernel_cos);
  void* const batch = reinterpret_cast<void*>(&__kernel_cos_array);
  Dl_info info{};
  if (dladdr(scalar, &info) == 0 || info.dli_fname == nullptr || info.dli_fbase == nullptr) {
    why = "the address of __kernel_cos is in no file loaded";
    return std::nullopt;
  }
  LoadedLibrary l;
  std::error_code error;
  l.path = std::filesystem::canonical(info.dli_fname, error).string();
  if (error) l.path = info.dli_fname;
  const std::string file = std::filesystem::path(l.path).filename().string();
  if (const std::size_t so = file.find(".so."); so != std::string::npos) l.version = file.substr(so + 4);
  l.scalar = bound_build(scalar, info, l.path, chosen_scalar(), l);
  Dl_info batch_info{};
  if (dladdr(batch, &batch_info) == 0 || batch_info.dli_fbase != info.dli_fbase) {
    why = "__kernel_cos and __kernel_cos_array are not in the same file";
    return std::nullopt;
  }
  l.batch = bound_build(batch, info, l.path, chosen_batch(), l);
  return l;
}

std::vector<BuildPair> pairs_this_cpu_runs() {
  const std::string scalar = chosen_scalar(), batch = chosen_batch();
  std::vector<BuildPair> pairs = {{scalar, batch, ""}};
#if KCOS_ARRAY_DISPATCH_X86
  // Each batch build below the one bound: the features of those above it
  // masked out.  AVX2 is among the AVX-512 build's features.
  if (batch == "AVX-512") pairs.push_back({scalar, "AVX2", "-AVX512F"});
  if (batch != "portable") pairs.push_back({scalar, "portable", "-AVX2"});
#endif
#if KCOS_FMA_DISPATCH
  // The software fma, and with it the portable loop (every SIMD build
  // needs FMA).
  if (scalar == "FMA") pairs.push_back({"software fma", "portable", "-FMA"});
#endif
  return pairs;
}

std::vector<std::string> builds_this_cpu_does_not_run() {
  std::vector<std::string> missing;
#if KCOS_FMA_DISPATCH
  if (chosen_scalar() != "FMA") missing.push_back("FMA");
#endif
#if KCOS_ARRAY_DISPATCH_X86
  const std::string batch = chosen_batch();
#  if KCOS_SIMD_AVX512
  if (batch != "AVX-512") missing.push_back("AVX-512");
#  endif
#  if KCOS_SIMD_AVX2
  if (batch == "portable") missing.push_back("AVX2");
#  endif
#endif
  return missing;
}

std::vector<std::string> builds_no_mask_reaches() {
  std::vector<std::string> left;
#if KCOS_ARRAY_DISPATCH_AARCH64
  // The resolver reads the hardware capabilities, which no tunable masks:
  // only the build bound is checked.
  const std::string batch = chosen_batch();
  const kcos_detail::Hwcaps caps = kcos_detail::hwcaps_of_this_process();
#  if KCOS_SIMD_SVE
  if (batch == "SVE2" && kcos_detail::cpu_has(caps, kcos_detail::kSveBuild)) left.push_back("SVE");
#  endif
  if (batch != "NEON" && kcos_detail::cpu_has(caps, kcos_detail::kNeonBuild)) left.push_back("NEON");
  if (batch != "portable") left.push_back("portable");
#endif
  return left;
}

}  // namespace kcos::tool
