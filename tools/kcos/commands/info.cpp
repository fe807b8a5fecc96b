// SPDX-License-Identifier: MIT
#include "commands/info.h"

#include <cstdio>
#include <string>

#include "commands/exit_status.h"
#include "text/json_writer.h"
#include "commands/library_builds.h"
#include "text/quoted_text.h"

namespace kcos::tool {
namespace {

std::string offset_text(std::uintptr_t offset) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%jx", static_cast<std::uintmax_t>(offset));
  return hex;
}

std::string build_line(const char* function, const BoundBuild& b) {
  char line[96];
  std::snprintf(line, sizeof line, "%-20s%s build, ", function, b.name.c_str());
  return line + (b.symbol.empty() ? "" : b.symbol + " ") + "at " + offset_text(b.offset) + "\n";
}

std::string build_json(const BoundBuild& b) {
  return JsonObject()
      .text("build", b.name)
      .text("symbol", b.symbol)
      .text("offset", offset_text(b.offset))
      .str();
}

}  // namespace

void add_info_command(CLI::App& kcos, InfoCommand& i) {
  i.app = kcos.add_subcommand(
      "info",
      "Name the library loaded, its version, and the builds of __kernel_cos and __kernel_cos_array "
      "the loader bound on this CPU");
  cli::add_report_format(i.app, i.format, "the report");
}

int run_info(const InfoCommand& command, CheckedOutput& out, const Diagnostics& errors) {
  const bool json = command.format.json();
  std::string why;
  const auto l = loaded_library(why);
  if (!l) {
    errors.error("cannot tell which library is loaded: " + why);
    return kExitOutputFailed;
  }
  const char* named = l->named_by_symbols ? "symbols" : "cpu_features";
  if (json) {
    std::vector<std::string> disagreements;
    for (const std::string& d : l->disagreements) disagreements.push_back(json_string(d));
    out << JsonObject()
               .text("command", "info")
               .text("kcos_version", KCOS_VERSION)
               .text("library", l->path)
               .text("library_version", l->version)
               .json("kernel_cos", build_json(l->scalar))
               .json("kernel_cos_array", build_json(l->batch))
               .text("named_by", named)
               .json("disagreements", json_array(disagreements))
               .str()
        << "\n";
  } else {
    out << "kcos " KCOS_VERSION "\n"
        << "library             " << escaped(l->path)
        << (l->version.empty() ? "" : " (version " + l->version + ")") << "\n"
        << build_line("__kernel_cos", l->scalar) << build_line("__kernel_cos_array", l->batch)
        << (l->named_by_symbols
                ? "the builds named by the library's symbol table, at the addresses kcos calls\n"
                : "the builds named from the CPU features as the library's choosers read them: no symbol "
                  "table "
                  "names them (kcos selftest checks every build)\n");
    for (const std::string& d : l->disagreements) out << "FAULT " << escaped(d) << "\n";
  }
  return l->disagreements.empty() ? kExitSuccess : kExitOutputFailed;
}

}  // namespace kcos::tool
