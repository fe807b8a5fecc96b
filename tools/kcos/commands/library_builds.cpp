// SPDX-License-Identifier: MIT
#include "commands/library_builds.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "kcos.h"

namespace kcos::tool {
namespace {

// The library's note: owner "kcos", type 1, descriptor version 1.
constexpr char kNoteOwner[] = "kcos";
constexpr std::uint32_t kNoteType = 1;
// records_of refuses a descriptor with another version, so this number stands for the layout it
// reads: the version, then records of a 4-byte offset and five strings.
constexpr std::uint32_t kNoteVersion = 1;

// Rounds n up to a multiple of to, which must not be 0: aligned(5, 4) is 8 / 4 * 4 = 8, and
// aligned(8, 4) stays 8.
std::size_t aligned(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The records of one note descriptor, as it lies in memory at desc; none
// if it is not of a version this program reads, or is cut short.
std::vector<RecordedBuild> records_of(const unsigned char* desc, std::size_t size, bool& valid) {
  std::vector<RecordedBuild> builds;
  // Set to true only after the last record has been read, so each early return marks the
  // descriptor as unreadable.
  valid = false;
  std::uint32_t version = 0;
  if (size < sizeof version) return builds;
  std::memcpy(&version, desc, sizeof version);
  if (version != kNoteVersion) return builds;
  std::size_t at = sizeof version;
  // A string at `at` ending within the descriptor, or none.
  const auto string_at = [&](std::string& s) {
    // memchr searches only the bytes left in the descriptor, so assign, which reads up to the
    // terminator, cannot run past the end.
    const void* end = at < size ? std::memchr(desc + at, '\0', size - at) : nullptr;
    if (end == nullptr) return false;
    s.assign(reinterpret_cast<const char*>(desc + at));
    at += s.size() + 1;
    return true;
  };
  // Each record starts at a multiple of 4 from the descriptor's start: strings that end at 29 put
  // the next record at 32. A remainder too short for an offset counts as padding and ends the loop
  // normally.
  while (aligned(at, 4) + sizeof(std::int32_t) <= size) {
    at = aligned(at, 4);
    std::int32_t offset = 0;
    std::memcpy(&offset, desc + at, sizeof offset);
    // The offset is relative to the place where it is stored, so the field's address is taken
    // before `at` moves on. This works only on the note as the loader mapped it, not on a copy.
    const std::uintptr_t field = reinterpret_cast<std::uintptr_t>(desc + at);
    at += sizeof offset;
    RecordedBuild b;
    std::string binding;
    // The && order is the order of the strings in the record. One string cut short, or a binding
    // of another kind, discards the records already read too.
    if (!(string_at(b.function) && string_at(binding) && string_at(b.name) && string_at(b.label) &&
          string_at(b.mask)) ||
        (binding != "chosen" && binding != "fixed"))
      return {};
    b.chosen = binding == "chosen";
    // Going through intptr_t extends the sign, so a build may lie below its note: offset -16 at
    // 0x2000 gives 0x1ff0. A fixed build's offset is not used.
    if (b.chosen) b.address = field + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset));
    builds.push_back(b);
  }
  valid = true;
  return builds;
}

// What dl_iterate_phdr's walk looks for: the loaded object that holds
// `address`, and the records of its note.
struct NoteSearch {
  // The caller sets the address before the walk. found without valid means that the note is there
  // but records_of could not read it.
  std::uintptr_t address = 0;
  bool found = false, valid = false;
  std::vector<RecordedBuild> builds;
};

// Called by dl_iterate_phdr for each loaded object; 0 goes on to the next object and 1 stops the
// walk. The first pass over the segments checks that this object holds the address, the second
// reads its notes. The right object ends the walk even without a kcos note, so another object's
// note is never taken for it.
int search_object(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<NoteSearch*>(data);
  bool holds = false;
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& p = info->dlpi_phdr[k];
    const std::uintptr_t start = info->dlpi_addr + p.p_vaddr;
    // Comparing the distance from start, once address >= start is known, avoids the overflow that
    // start + p_memsz could give.
    if (p.p_type == PT_LOAD && search->address >= start && search->address - start < p.p_memsz) holds = true;
  }
  if (!holds) return 0;
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& p = info->dlpi_phdr[k];
    if (p.p_type != PT_NOTE) continue;
    const auto* base = reinterpret_cast<const unsigned char*>(info->dlpi_addr + p.p_vaddr);
    // Names and descriptors are padded to 8 bytes in a segment aligned to 8, and to 4 otherwise;
    // the wrong choice would misplace each following note.
    const std::size_t align = p.p_align >= 8 ? 8 : 4;
    for (std::size_t at = 0; at + 12 <= p.p_memsz;) {
      std::uint32_t header[3];  // namesz, descsz, type
      std::memcpy(header, base + at, sizeof header);
      // The "kcos" owner has namesz 5 with its terminator, so with 4-byte alignment its descriptor
      // starts 12 + 8 = 20 bytes after the note.
      const std::size_t name = at + 12, desc = name + aligned(header[0], align);
      // desc is checked first so that the subtraction cannot wrap. A note that overruns ends this
      // segment's scan, and later segments are still tried.
      if (desc > p.p_memsz || header[1] > p.p_memsz - desc) break;
      if (header[0] == sizeof kNoteOwner && header[2] == kNoteType &&
          std::memcmp(base + name, kNoteOwner, sizeof kNoteOwner) == 0) {
        search->found = true;
        search->builds = records_of(base + desc, header[1], search->valid);
        return 1;
      }
      at = desc + aligned(header[1], align);
    }
  }
  return 1;
}

// The name of the function symbol whose value is `offset` in the ELF file
// at path; "" when the file has no symbol table, or no such symbol.
std::string function_at(const std::string& path, std::uintptr_t offset) {
  // The symbol table is not part of what the loader maps, so the file itself is read. One that
  // cannot be opened leaves data empty and fails the first fits check.
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Written as a subtraction after the bound on `at`, so large values from the file cannot
  // overflow the sum and pass.
  const auto fits = [&](std::uint64_t at, std::uint64_t size) {
    return at <= data.size() && size <= data.size() - at;
  };
  ElfW(Ehdr) header;
  if (!fits(0, sizeof header)) return {};
  std::memcpy(&header, data.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shentsize != sizeof(ElfW(Shdr)))
    return {};
  // A header outside the file comes back zeroed; its type is then not SHT_SYMTAB, so the search
  // below skips it.
  const auto section = [&](std::size_t k) {
    ElfW(Shdr) s{};
    if (fits(header.e_shoff + k * sizeof s, sizeof s))
      std::memcpy(&s, data.data() + header.e_shoff + k * sizeof s, sizeof s);
    return s;
  };
  for (std::size_t k = 0; k < header.e_shnum; ++k) {
    const ElfW(Shdr) symbols = section(k);
    // For a symbol table, sh_link is the index of the section that holds its names.
    if (symbols.sh_type != SHT_SYMTAB || symbols.sh_link >= header.e_shnum) continue;
    const ElfW(Shdr) names = section(symbols.sh_link);
    if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(names.sh_offset, names.sh_size)) return {};
    for (std::uint64_t at = 0; at + sizeof(ElfW(Sym)) <= symbols.sh_size; at += sizeof(ElfW(Sym))) {
      ElfW(Sym) sym;  // its type in the low 4 bits of st_info, in either class
      std::memcpy(&sym, data.data() + symbols.sh_offset + at, sizeof sym);
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value != offset || sym.st_name >= names.sh_size)
        continue;
      const char* name = data.data() + names.sh_offset + sym.st_name;
      // strnlen stops at the end of the name section if the last name has no terminator.
      return std::string(name, strnlen(name, names.sh_size - sym.st_name));
    }
  }
  return {};
}

// The build of `function` at the address kcos calls: the recorded build at
// that address (or the one the function always is), checked against the
// symbol table where there is one.
BoundBuild bound_build(const char* function, void* address, const Dl_info& library, LoadedLibrary& l) {
  BoundBuild b;
  b.offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(library.dli_fbase);
  b.symbol = function_at(l.path, b.offset);
  const std::vector<RecordedBuild> builds = builds_of(l, function);
  const RecordedBuild* found = nullptr;
  for (const RecordedBuild& r : builds) {
    // A chosen build is recognised by its address. A fixed one has no address recorded, so it
    // counts only when it is the function's sole build.
    if (r.chosen ? r.address == reinterpret_cast<std::uintptr_t>(address) : builds.size() == 1) found = &r;
  }
  if (found == nullptr) {
    char at[32];
    std::snprintf(at, sizeof at, "0x%jx", static_cast<std::uintmax_t>(b.offset));
    // Without a record, loaded_library has already noted the reason, so nothing is added here; the
    // build keeps an empty name.
    if (l.recorded)
      l.disagreements.push_back(std::string(function) + " is bound at " + at +
                                ", where the library records none of its builds");
    return b;
  }
  b.name = found->name;
  b.label = found->label;
  // A chosen build's symbol is the prefix plus its name, so "hw" of __kernel_cos is expected at
  // __kcos_kernel_cos_hw; a fixed build goes by the function's own name. With no symbol found, the
  // comparison is skipped.
  const std::string expected =
      found->chosen ? std::string(function == std::string("__kernel_cos") ? "__kcos_kernel_cos_"
                                                                          : "__kcos_kernel_cos_array_") +
                          found->name
                    : std::string(function);
  if (!b.symbol.empty() && b.symbol != expected)
    l.disagreements.push_back(b.symbol + " is bound where the library records its " + found->name + " build");
  return b;
}

// The names of builds, in order.
std::vector<std::string> names(const std::vector<RecordedBuild>& builds, std::size_t from, std::size_t to) {
  std::vector<std::string> n;
  for (std::size_t k = from; k < to && k < builds.size(); ++k) n.push_back(builds[k].name);
  return n;
}

// The position of the bound build among builds; builds.size() if none.
std::size_t position_of(const std::vector<RecordedBuild>& builds, const BoundBuild& bound) {
  // Builds are matched by name, so a name should occur once per function; with duplicates the
  // first position is returned.
  for (std::size_t k = 0; k < builds.size(); ++k) {
    if (builds[k].name == bound.name) return k;
  }
  return builds.size();
}

}  // namespace

// Gives none, with the reason in why, only when the two functions cannot be tied to one file. A
// missing record or a mismatch still gives a result, with an entry in disagreements. The path and
// the records must be filled in before bound_build, which reads both.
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
  // Resolving symbolic links gives the real file name, from which the version is taken. With the
  // error_code form a failure does not throw, and the loader's own name is used.
  l.path = std::filesystem::canonical(info.dli_fname, error).string();
  if (error) l.path = info.dli_fname;
  const std::string file = std::filesystem::path(l.path).filename().string();
  // A file named "name.so.1.2" gives "1.2"; one that ends in ".so" leaves the version empty.
  if (const std::size_t so = file.find(".so."); so != std::string::npos) l.version = file.substr(so + 4);
  Dl_info batch_info{};
  // The path, base address and note are found from the scalar function and then used for the batch
  // one too, which holds only if both are in one file.
  if (dladdr(batch, &batch_info) == 0 || batch_info.dli_fbase != info.dli_fbase) {
    why = "__kernel_cos and __kernel_cos_array are not in the same file";
    return std::nullopt;
  }
  NoteSearch search;
  search.address = reinterpret_cast<std::uintptr_t>(scalar);
  dl_iterate_phdr(search_object, &search);
  l.recorded = search.found && search.valid;
  l.builds = search.builds;
  if (!search.found) {
    l.disagreements.push_back("the library carries no record of its builds (no kcos note)");
  } else if (!search.valid) {
    l.disagreements.push_back("the library's record of its builds is of a form this kcos does not read");
  }
  l.scalar = bound_build("__kernel_cos", scalar, info, l);
  l.batch = bound_build("__kernel_cos_array", batch, info, l);
  return l;
}

// Keeps the record's order, which position_of and the functions that compare neighbouring builds
// depend on.
std::vector<RecordedBuild> builds_of(const LoadedLibrary& l, const std::string& function) {
  std::vector<RecordedBuild> b;
  for (const RecordedBuild& r : l.builds) {
    if (r.function == function) b.push_back(r);
  }
  return b;
}

bool without_simd_batch_builds(const LoadedLibrary& l) {
  const std::vector<RecordedBuild> batch = builds_of(l, "__kernel_cos_array");
  return l.recorded && batch.size() == 1 && batch[0].name == "portable";
}

// The first pair is the one bound now, with no mask. Each later pair moves one function to a later
// build by masking the build just before it, and leaves the other function's name empty. With
// batch builds a, b, c and a bound, b is paired with "-" and a's mask, and c with "-" and b's
// mask.
std::vector<BuildPair> pairs_to_check(const LoadedLibrary& l) {
  std::vector<BuildPair> pairs = {{l.scalar.name, l.batch.name, ""}};
  for (const auto& [function, bound] :
       {std::pair{"__kernel_cos_array", l.batch}, std::pair{"__kernel_cos", l.scalar}}) {
    const std::vector<RecordedBuild> builds = builds_of(l, function);
    // When the bound build is not among them, position_of gives builds.size(), so the loop does
    // not run.
    for (std::size_t k = position_of(builds, bound) + 1; k < builds.size(); ++k) {
      if (builds[k - 1].mask.empty()) continue;
      BuildPair p{"", "", "-" + builds[k - 1].mask};
      (std::string(function) == "__kernel_cos" ? p.scalar : p.batch) = builds[k].name;
      pairs.push_back(p);
    }
  }
  return pairs;
}

// Lists the builds recorded ahead of the bound one: with the third of three bound, the first two.
std::vector<std::string> builds_not_run(const LoadedLibrary& l) {
  std::vector<std::string> n;
  for (const auto& [function, bound] :
       {std::pair{"__kernel_cos", l.scalar}, std::pair{"__kernel_cos_array", l.batch}}) {
    const std::vector<RecordedBuild> builds = builds_of(l, function);
    const std::size_t k = position_of(builds, bound);
    // Without this test, a bound build that was not found would put all the function's builds in
    // the list.
    if (k < builds.size())
      for (const std::string& name : names(builds, 0, k)) n.push_back(name);
  }
  return n;
}

// Lists the builds that pairs_to_check skips because the one before them has no mask. The two
// loops must keep the same range and test, or a build could be missing from both lists.
std::vector<std::string> builds_no_mask_reaches(const LoadedLibrary& l) {
  std::vector<std::string> n;
  for (const auto& [function, bound] :
       {std::pair{"__kernel_cos", l.scalar}, std::pair{"__kernel_cos_array", l.batch}}) {
    const std::vector<RecordedBuild> builds = builds_of(l, function);
    for (std::size_t k = position_of(builds, bound) + 1; k < builds.size(); ++k) {
      if (builds[k - 1].mask.empty()) n.push_back(builds[k].name);
    }
  }
  return n;
}

}  // namespace kcos::tool
